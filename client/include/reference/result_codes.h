// The result codes of the reference: for the calls whose result is more than 1 success and 0
// failure, and the events and records whose field carries a result or a state, what each value
// means. Keyed by the wire class itself, so an entry cannot outlive its class in the wire lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct ResultLine {
    int64_t value = 0;
    const char* meaning = "";
    bool others = false;  // stands for every value the lines before leave out
};

struct ResultTable {
    std::string className;
    std::string heading;  // the class's heading in the reference
    std::string title;    // "Results:", or "Results in `field`:" when a field carries them
    std::vector<ResultLine> lines;
};

// Every entry: one for a class's result word, one for each field that carries results.
const std::vector<ResultTable>& ResultTables();

// The table's lines as the reference writes them ("- 2: the room ended"), in its order.
std::vector<std::string> ResultTextLines(const ResultTable& table);

// The entries of the class of that name, in the table's order; none: the general rule holds for it.
std::vector<const ResultTable*> ResultsOf(const std::string& className);

}  // namespace reference
