// Message boxes as modal GTK dialogs: an OK button, the caption as title, the error icon when asked.
#pragma once

#include "launcher/services.h"

typedef struct _GtkWindow GtkWindow;

class GtkMessages final : public MessagePresenter {
public:
    // `owner`: the window the messages belong to (null: none).
    explicit GtkMessages(GtkWindow* owner = nullptr) : owner_(owner) {}
    void Show(const LauncherMessage& message) override;

private:
    GtkWindow* owner_;
};
