// The result codes and values of the reference: for the calls whose result is more than 1 success
// and 0 failure, and the fields of calls, events and records whose value selects a behaviour or
// carries a result or a state, what each value means. Keyed by the wire class itself, so an entry
// cannot outlive its class in the wire lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct ResultLine {
    int64_t value = 0;
    const char* meaning = "";
    bool others = false;  // stands for every value the lines before leave out
    bool note = false;    // no value: a line about the field as a whole
};

struct ResultTable {
    std::string className;
    std::string heading;  // the class's heading in the reference
    std::string title;    // "Results:", "Results in `field`:" when a field carries them, "Values of `field`:"
    std::vector<ResultLine> lines;
    bool bits = false;  // the values are bits of a mask, written in hex
};

// Every entry: one for a class's result word, one for each field that carries results.
const std::vector<ResultTable>& ResultTables();

// The table's lines as the reference writes them ("- 2: the room ended", "- 0x4: ..." for a bit), in
// its order.
std::vector<std::string> ResultTextLines(const ResultTable& table);

// The entries of the class of that name, in the table's order; none: the general rule holds for it.
std::vector<const ResultTable*> ResultsOf(const std::string& className);

}  // namespace reference
