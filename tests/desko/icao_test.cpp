// parseIcao: every layout, the date check, trimming and name splitting, unrecognised input.
#include "desko.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace desko {

bool operator==(const IcaoDate& a, const IcaoDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.checksum == b.checksum &&
           a.checksumOk == b.checksumOk;
}

bool operator==(const IcaoDocument& a, const IcaoDocument& b) {
    return a.transactionID == b.transactionID && a.icaoType == b.icaoType &&
           a.icaoSubtype == b.icaoSubtype && a.country == b.country && a.number == b.number &&
           a.name == b.name && a.surname == b.surname && a.pin == b.pin && a.sex == b.sex &&
           a.nationality == b.nationality && a.birth == b.birth && a.expire == b.expire;
}

void PrintTo(const IcaoDate& d, std::ostream* os) {
    *os << "{" << testing::PrintToString(d.year) << " " << testing::PrintToString(d.month) << " "
        << testing::PrintToString(d.day) << " " << testing::PrintToString(d.checksum) << " "
        << (d.checksumOk ? "ok" : "bad") << "}";
}

void PrintTo(const IcaoDocument& d, std::ostream* os) {
    auto s = [](const std::string& v) { return testing::PrintToString(v); };
    *os << "\n  type " << s(d.icaoType) << " subtype " << s(d.icaoSubtype) << " country "
        << s(d.country) << " number " << s(d.number) << "\n  name " << s(d.name) << " surname "
        << s(d.surname) << " pin " << s(d.pin) << " sex " << s(d.sex) << " nationality "
        << s(d.nationality) << "\n  birth ";
    PrintTo(d.birth, os);
    *os << " expire ";
    PrintTo(d.expire, os);
}

namespace {

IcaoDate date(std::string y, std::string m, std::string d, std::string check, bool ok) {
    return IcaoDate{std::move(y), std::move(m), std::move(d), std::move(check), ok};
}

const IcaoDate kBirth = date("85", "06", "15", "1", true);
const IcaoDate kExpire = date("30", "01", "01", "9", true);

IcaoDocument record(std::string type, std::string subtype, std::string country, std::string number = "",
                    std::string name = "", std::string surname = "", std::string pin = "",
                    std::string sex = "", std::string nationality = "", IcaoDate birth = {},
                    IcaoDate expire = {}) {
    IcaoDocument d;
    d.icaoType = std::move(type);
    d.icaoSubtype = std::move(subtype);
    d.country = std::move(country);
    d.number = std::move(number);
    d.name = std::move(name);
    d.surname = std::move(surname);
    d.pin = std::move(pin);
    d.sex = std::move(sex);
    d.nationality = std::move(nationality);
    d.birth = std::move(birth);
    d.expire = std::move(expire);
    return d;
}

// The document of example C (TD2) with its name field, line-2 start and birth block replaced.
std::vector<std::string> td2(const std::string& nameField, const std::string& numberField = "AB1234567",
                             const std::string& birth = "8506151", const std::string& sex = "F") {
    std::string l1 = "I<UTO" + nameField;
    l1.resize(36, '<');
    return {l1, numberField + "1UTO" + birth + sex + "3001019<<<<<<<0"};
}

IcaoDocument td2Record(std::string name, std::string surname, std::string number = "AB1234567",
                       IcaoDate birth = kBirth, std::string sex = "F") {
    return record("I", "", "UTO", std::move(number), std::move(name), std::move(surname), "",
                  std::move(sex), "UTO", std::move(birth), kExpire);
}

const std::vector<std::string> kExampleA = {
    "I<NLDXA12345679123456789<<<<<<",
    "8506151F3001019NLD<<<<<<<<<<<1",
    "SAMPLE<<TEST<CASE<<<<<<<<<<<<<",
};
const std::vector<std::string> kExampleC = {
    "I<UTOSAMPLE<<TEST<CASE<<<<<<<<<<<<<<",
    "AB12345671UTO8506151F3001019<<<<<<<0",
};
const std::vector<std::string> kExampleE = {
    "P<UTOEXAMPLEFAMILYNAME<<GIVENONE<GIVENTWO<<<",
    "AB12345671UTO8506151M30010191234567890<<<<74",
};

std::vector<std::string> withLine(std::vector<std::string> lines, std::size_t index, std::string line) {
    lines[index] = std::move(line);
    return lines;
}

struct Case {
    const char* name;
    std::vector<std::string> lines;
    IcaoDocument expected;
};

const Case kCases[] = {
    // Worked examples.
    {"A_td1_with_pin", kExampleA,
     record("I", "", "NLD", "XA1234567", "TEST CASE", "SAMPLE", "123456789", "F", "NLD", kBirth, kExpire)},
    {"A_td1_state_without_pin", withLine(kExampleA, 0, "I<UTOXA12345679123456789<<<<<<"),
     record("I", "", "UTO", "XA1234567", "TEST CASE", "SAMPLE", "", "F", "NLD", kBirth, kExpire)},
    {"B_td1_belgium_number",
     {"IDBEL123456789<0122<<<<<<<<<<<", "8506151M3001019BEL<<<<<<<<<<<0", "SAMPLE<<TEST<<<<<<<<<<<<<<<<<<"},
     record("I", "D", "BEL", "123456789012", "TEST", "SAMPLE", "", "M", "BEL", kBirth, kExpire)},
    {"C_td2", kExampleC, td2Record("TEST CASE", "SAMPLE")},
    {"D_french_card",
     {"IDFRASAMPLE<<<<<<<<<<<<<<<<<<<000000", "1234567890122TEST<CASE<<<<<8506151F0"},
     record("I", "D", "FRA", "123456789012", "TEST CASE     ", "SAMPLE                   ", "", "F",
            "FRA", kBirth, {})},
    {"E_td3_long_name_and_pin", kExampleE,
     record("P", "", "UTO", "AB1234567", "GIVENONE GIVENTWO", "EXAMPLEFAMILYNAME", "1234567890", "M",
            "UTO", kBirth, kExpire)},
    {"E_td3_wrong_birth_check", withLine(kExampleE, 1, "AB12345671UTO8506157M30010191234567890<<<<74"),
     record("P", "", "UTO", "AB1234567", "GIVENONE GIVENTWO", "EXAMPLEFAMILYNAME", "1234567890", "M",
            "UTO", date("85", "06", "15", "7", false), kExpire)},
    {"F_two_line_34",
     {"I<UTOSAMPLE<<TEST<CASE<<<<<<<<<<<<", "AB12345671UTO8506151F3001019<<<<<0"},
     td2Record("TEST CASE", "SAMPLE")},
    {"G_one_line_30", {"D1UTOAB1234567<<<<<<<<<<<<<<<<"}, record("D", "1", "UTO", "AB1234567")},

    // Layout choice: anything else is unrecognised and keeps type, subtype, country as cut.
    {"line_1_of_35", withLine(kExampleC, 0, kExampleC[0].substr(0, 35)), record("I", "<", "UTO")},
    {"four_lines", {kExampleA[0], kExampleA[1], kExampleA[2], kExampleA[2]}, record("I", "<", "NLD")},
    {"three_lines_first_of_31", withLine(kExampleA, 0, kExampleA[0] + "<"), record("I", "<", "NLD")},
    {"two_lines_first_of_30", {kExampleA[0], kExampleA[1]}, record("I", "<", "NLD")},
    {"one_line_of_44", {kExampleE[0]}, record("P", "<", "UTO")},
    {"no_lines", {}, record("", "", "")},
    {"line_1_of_one_character", {"I", "", "", ""}, record("I", "", "")},
    {"line_1_of_three_characters", {"ID<"}, record("I", "D", "<")},
    {"empty_line_1", {"", kExampleC[1]}, record("", "", "")},

    // Lines too short for the columns their layout reads: unrecognised, nothing read past them.
    {"td1_line_2_too_short", withLine(kExampleA, 1, kExampleA[1].substr(0, 17)), record("I", "<", "NLD")},
    {"td1_line_2_just_long_enough", withLine(kExampleA, 1, kExampleA[1].substr(0, 18)),
     record("I", "", "NLD", "XA1234567", "TEST CASE", "SAMPLE", "123456789", "F", "NLD", kBirth, kExpire)},
    {"td1_line_3_too_short", withLine(kExampleA, 2, kExampleA[2].substr(0, 29)), record("I", "<", "NLD")},
    {"td2_line_2_too_short", withLine(kExampleC, 1, kExampleC[1].substr(0, 27)), record("I", "<", "UTO")},
    {"td2_line_2_just_long_enough", withLine(kExampleC, 1, kExampleC[1].substr(0, 28)),
     td2Record("TEST CASE", "SAMPLE")},
    {"td2_line_2_empty", withLine(kExampleC, 1, ""), record("I", "<", "UTO")},
    {"td3_line_2_too_short", withLine(kExampleE, 1, kExampleE[1].substr(0, 41)), record("P", "<", "UTO")},
    {"td3_line_2_just_long_enough", withLine(kExampleE, 1, kExampleE[1].substr(0, 42)),
     record("P", "", "UTO", "AB1234567", "GIVENONE GIVENTWO", "EXAMPLEFAMILYNAME", "1234567890", "M",
            "UTO", kBirth, kExpire)},
    {"french_line_2_too_short", {"IDFRASAMPLE<<<<<<<<<<<<<<<<<<<000000", "1234567890122TEST<CASE<<<<<8506151"},
     record("I", "D", "FRA")},
    {"two_line_34_line_2_too_short", {"I<UTOSAMPLE<<TEST<CASE<<<<<<<<<<<<", "AB12345671UTO85061"},
     record("I", "<", "UTO")},

    // Issuing state rules compare the three characters as cut.
    {"td1_pin_state_list_spain", withLine(kExampleA, 0, "I<ESPXA12345679123456789<<<<<<"),
     record("I", "", "ESP", "XA1234567", "TEST CASE", "SAMPLE", "123456789", "F", "NLD", kBirth, kExpire)},
    {"td1_pin_keeps_inner_filler", withLine(kExampleA, 0, "I<UKRXA12345679" "<<12<34<<<" "<<<<<"),
     record("I", "", "UKR", "XA1234567", "TEST CASE", "SAMPLE", "12<34", "F", "NLD", kBirth, kExpire)},
    {"td1_belgium_with_filler_is_not_bel", withLine(kExampleA, 0, "I<BE<123456789<012" "<<<<<<<<<<<<"),
     record("I", "", "BE", "123456789", "TEST CASE", "SAMPLE", "", "F", "NLD", kBirth, kExpire)},
    {"fr_with_filler_is_td2_not_french_card",
     {"I<FR<SAMPLE<<TEST<CASE<<<<<<<<<<<<<<", kExampleC[1]},
     record("I", "", "FR", "AB1234567", "TEST CASE", "SAMPLE", "", "F", "UTO", kBirth, kExpire)},

    // Names.
    {"name_without_double_filler", td2("SAMPLE"), td2Record("", "")},
    {"name_of_three_parts", td2("SAMPLE<<TEST<<CASE"), td2Record("", "")},
    {"name_of_fillers_only", td2(""), td2Record("", "")},
    {"name_with_triple_filler", td2("SAMPLE<<<TEST"), td2Record(" TEST", "SAMPLE")},
    {"name_with_leading_fillers", td2("<<SAMPLE<<TEST"), td2Record("TEST", "SAMPLE")},

    // Sex, number and type.
    {"sex_filler", td2("SAMPLE<<TEST", "AB1234567", "8506151", "<"), td2Record("TEST", "SAMPLE", "AB1234567", kBirth, "")},
    {"sex_x", td2("SAMPLE<<TEST", "AB1234567", "8506151", "X"), td2Record("TEST", "SAMPLE", "AB1234567", kBirth, "")},
    {"sex_non_ascii", td2("SAMPLE<<TEST", "AB1234567", "8506151", "\xC6"), td2Record("TEST", "SAMPLE", "AB1234567", kBirth, "")},
    {"number_keeps_inner_filler", td2("SAMPLE<<TEST", "AB<12345<"), td2Record("TEST", "SAMPLE", "AB<12345")},
    {"number_of_fillers_only", td2("SAMPLE<<TEST", "<<<<<<<<<"), td2Record("TEST", "SAMPLE", "")},
    {"type_byte_above_7f_as_utf8", {"\xC9" "1UTOAB1234567<<<<<<<<<<<<<<<<"},
     record("\xC3\x89", "1", "UTO", "AB1234567")},
    {"unrecognised_type_byte_above_7f", {"\xFF<UTO"}, record("\xC3\xBF", "<", "UTO")},

    // The date check: low four bits of every character, weights 7 3 1, sum mod 256 then mod 10.
    {"date_letter_counts_low_bits", td2("SAMPLE<<TEST", "AB1234567", "A001015"),
     td2Record("TEST", "SAMPLE", "AB1234567", date("A0", "01", "01", "5", true))},
    {"date_letter_not_icao_value", td2("SAMPLE<<TEST", "AB1234567", "A001018"),
     td2Record("TEST", "SAMPLE", "AB1234567", date("A0", "01", "01", "8", false))},
    {"date_sum_reduced_mod_256", td2("SAMPLE<<TEST", "AB1234567", "??????4"),
     td2Record("TEST", "SAMPLE", "AB1234567", date("??", "??", "??", "4", true))},
    {"date_sum_not_reduced_is_wrong", td2("SAMPLE<<TEST", "AB1234567", "??????0"),
     td2Record("TEST", "SAMPLE", "AB1234567", date("??", "??", "??", "0", false))},
    {"date_check_character_by_low_bits", td2("SAMPLE<<TEST", "AB1234567", "850615A"),
     td2Record("TEST", "SAMPLE", "AB1234567", date("85", "06", "15", "A", true))},
    {"date_of_fillers_kept_untrimmed", td2("SAMPLE<<TEST", "AB1234567", "<<<<<<8"),
     td2Record("TEST", "SAMPLE", "AB1234567", date("<<", "<<", "<<", "8", true))},
};

TEST(ParseIcao, GivesTheRecordOfEveryCase) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseIcao(c.lines), c.expected);
    }
}

} // namespace
} // namespace desko
