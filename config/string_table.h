// The server-message table: 39 fixed slots of 150 UTF-16 units for the texts the messenger shows
// on sign-outs, bans, refused buddy and group requests, session errors and the dice line, in the
// language of the current region and locale. Slots 14 to 16 are never written. The texts are data,
// one file per language in config/messages/.
//
// Readers ask through Message(), which first fills the table for the current locale and region when
// it was last filled for another pair (or never), so a locale change needs no hook in the locale
// manager; fills and reads are kept apart by a lock and a reader gets its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "serial/singleton.h"

class CStringTable : public Singleton<CStringTable> {
public:
    static constexpr size_t kSlotCount = 39;
    static constexpr size_t kSlotUnits = 150;  // a text of at most 149 units and its NUL

    CStringTable();  // empty slots; the process's table is GetInstance()'s
    ~CStringTable() override;

    // Writes slots 0-13 and 17-38 in the language the current region, else the locale id, selects.
    void LoadForLocale(uint32_t locale);

    // The slot's text for the current locale and region; empty for a slot outside the table.
    std::u16string Message(size_t slot);
    // The slot as it stands, without a fill.
    std::u16string Read(size_t slot) const;

private:
    struct Pair {
        uint32_t locale;
        uint32_t region;
        bool operator==(const Pair&) const = default;
    };
    void FillLocked(Pair pair);

    mutable std::mutex lock_;
    std::optional<Pair> filledFor_;
    char16_t slots_[kSlotCount][kSlotUnits] = {};
};
