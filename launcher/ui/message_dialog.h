// Message boxes as modal GTK dialogs: the caption as title, an OK button and the error icon when
// asked, or Yes and No buttons for a question. A message also leaves its line on standard error.
#pragma once

#include "launcher/services.h"

typedef struct _GtkWindow GtkWindow;

class GtkMessages final : public MessagePresenter {
public:
    // `owner`: the window the messages belong to (null: none).
    explicit GtkMessages(GtkWindow* owner = nullptr) : owner_(owner) {}
    void Show(const LauncherMessage& message) override;
    bool AskYesNo(const LauncherMessage& question) override;

private:
    GtkWindow* owner_;
};
