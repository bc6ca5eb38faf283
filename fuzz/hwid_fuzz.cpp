// Hardware-identifier texts from hosts and peers: decoding stays inside the text, and whatever
// decodes encodes again to a text that decodes to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "infra/machine_info.h"
#include "platform/random.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    HwidRecord record{};
    const bool decoded = DecodeHWIDText(text.c_str(), record) == 1;
    const std::u16string hex = HWIDToHex(text.c_str());
    if (decoded != !hex.empty() || (decoded && hex.size() != 2 * kHwidRecordSize)) std::abort();
    if (IsSameMachine(text.c_str(), text.c_str()) != (decoded ? 1 : 0)) std::abort();
    if (!decoded) return 0;
    plat::CrtSrand(size);
    char16_t again[kHwidTextLength + 1];
    HwidRecord back{};
    if (CBqMachineInfo::GetInstance().EncodeHWID(record, again, sizeof again / sizeof again[0]) != 1 ||
        DecodeHWIDText(again, back) != 1 || back != record)
        std::abort();
    return 0;
}
