// Factories over one list of wire classes: WireFactory<Base, Code, WireList<T...>> maps each class's
// code (T::kCode, of type Code) to a new default-constructed T. The table is sorted and checked for
// repeated codes at compile time, so the list is the only place a class is registered.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "serial/type_name.h"

template <class... Ts>
struct WireList {};

template <class Base, class Code, class List>
class WireFactory;

template <class Base, class Code, class... Ts>
class WireFactory<Base, Code, WireList<Ts...>> {
    static_assert((std::is_same_v<std::remove_cv_t<decltype(Ts::kCode)>, Code> && ...),
                  "every class of the list carries a code of the factory's type");
    static_assert((std::is_base_of_v<Base, Ts> && ...));

public:
    struct Entry {
        Code code;
        const char16_t* name;
        Base* (*create)();
    };

    // A new object of the class registered for the code; null for a code without one (or no memory).
    static std::unique_ptr<Base> Create(Code code) {
        const auto at = std::lower_bound(kTable.begin(), kTable.end(), code,
                                         [](const Entry& e, Code c) { return e.code < c; });
        if (at == kTable.end() || at->code != code) return nullptr;
        return std::unique_ptr<Base>(at->create());
    }

    static constexpr const std::array<Entry, sizeof...(Ts)>& Table() { return kTable; }

    // Calls f.template operator()<T>() for every class of the list.
    template <class F>
    static void ForEachClass(F&& f) {
        (f.template operator()<Ts>(), ...);
    }

private:
    template <class T>
    static Base* New() {
        return new (std::nothrow) T();
    }

    static constexpr std::array<Entry, sizeof...(Ts)> Sorted() {
        std::array<Entry, sizeof...(Ts)> table = {Entry{Ts::kCode, TypeName<Ts>(), &New<Ts>}...};
        std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
        return table;
    }
    static constexpr bool Unique(const std::array<Entry, sizeof...(Ts)>& table) {
        for (size_t i = 1; i < table.size(); ++i) {
            if (table[i - 1].code == table[i].code) return false;
        }
        return true;
    }

    static constexpr std::array<Entry, sizeof...(Ts)> kTable = Sorted();
    static_assert(Unique(kTable), "two classes of the list share a code");
};
