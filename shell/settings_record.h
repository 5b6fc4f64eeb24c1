#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

// The content of settingona.ini: the connection settings and the state of the
// option controls. Texts are UTF-8 here and Windows-1250 in the file.
struct SettingsRecord {
    std::string ServerIP = "192.168.1.100";
    std::int32_t ServerPort = 26003;
    std::string RconPassword{};
    bool chb = false;
    std::int32_t interwal = 180;
    std::string cmd{}; // lines separated by LF here, by CR LF in the file
    bool panel = true;
    bool itemchb = true;
    bool puste = true;
    bool tk = true;
    std::int32_t tkv = 2;
    bool zeruj = true;
    std::int32_t zv = 15;
    bool witaj = true;
    std::string prefix = "Hello ";
    std::string sufix = "!!";
    bool wewy = true;
    bool plik = true;
    bool cenzuruj = true;
    bool zrozm = true;
    bool baza = true;
    bool itemlog = false;
    bool adm = true;
    bool ranking = false;
    bool strangers = false;

    friend bool operator==(const SettingsRecord&, const SettingsRecord&) = default;
};

inline constexpr std::size_t kSettingsRecordSize = 4744;

// The 4744 bytes of the record. A text longer than its field is cut so that it
// and its terminating zero fit; nothing is written past a field.
std::string encodeSettingsRecord(const SettingsRecord& record);

struct DecodedSettings {
    SettingsRecord record;
    // Fields that the bytes did not hold whole (a short file); they keep their
    // start values.
    std::vector<std::string> missing;
};

// Reads a record. Bytes beyond 4744 are ignored; fields that lie beyond the
// end of a shorter text keep their start values.
DecodedSettings decodeSettingsRecord(std::string_view bytes);

} // namespace vardomir
