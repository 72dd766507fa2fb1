// The MRZ parser: layout by line count and the length of line 1, fields from fixed columns.
#include "desko.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace desko {

namespace {

// Columns [first, last] of a line, both ends included. Callers check the line is long enough.
std::string cut(const std::string& line, std::size_t first, std::size_t last) {
    return line.substr(first, last - first + 1);
}
std::string_view cutView(const std::string& line, std::size_t first, std::size_t last) {
    return std::string_view(line).substr(first, last - first + 1);
}

// One byte as the character with that code, in UTF-8 (bytes above 0x7F become two bytes).
std::string byteChar(unsigned char c) {
    if (c < 0x80) return std::string(1, char(c));
    return {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
}

std::string_view trimFillerView(std::string_view s) {
    std::size_t b = s.find_first_not_of('<');
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of('<');
    return s.substr(b, e - b + 1);
}

std::string trimFiller(std::string_view s) { return std::string(trimFillerView(s)); }

void fillerToSpace(std::string& s) { std::replace(s.begin(), s.end(), '<', ' '); }

void assignFillerToSpace(std::string& out, std::string_view s) {
    out.assign(s);
    fillerToSpace(out);
}

// Year, month, day and check character; the check character follows the day directly.
IcaoDate cutDate(const std::string& line, std::size_t first) {
    IcaoDate d;
    d.year = cut(line, first, first + 1);
    d.month = cut(line, first + 2, first + 3);
    d.day = cut(line, first + 4, first + 5);
    d.checksum = cut(line, first + 6, first + 6);
    return d;
}

// Weights 7, 3, 1 over the low four bits of each character (a digit counts its value, other
// characters their low four bits too), the sum taken modulo 256, then modulo 10.
void checkDate(IcaoDate& d) {
    d.checksumOk = false;
    if (d.year.size() != 2 || d.month.size() != 2 || d.day.size() != 2 || d.checksum.empty()) return;
    auto v = [](char c) { return unsigned(static_cast<unsigned char>(c) & 0x0F); };
    const std::array<char, 6> digits = {d.year[0], d.year[1], d.month[0], d.month[1], d.day[0], d.day[1]};
    static constexpr std::array<unsigned, 6> weights = {7, 3, 1, 7, 3, 1};
    unsigned sum = 0;
    for (std::size_t k = 0; k < 6; ++k) sum += weights[k] * v(digits[k]);
    sum %= 256;
    d.checksumOk = v(d.checksum[0]) == sum % 10;
}

bool hasTd1Pin(std::string_view country) {
    static constexpr std::array<std::string_view, 13> states = {
        "ALB", "GEO", "GIB", "LVA", "LTU", "MKD", "MLT", "MDA", "NLD", "SRB", "SVK", "ESP", "UKR"};
    return std::find(states.begin(), states.end(), country) != states.end();
}

enum class Layout { Unrecognised, TD1, TwoLine34, French, TD2, TD3, OneLine30 };

Layout chooseLayout(const std::vector<std::string>& lines, const std::string& country) {
    const std::size_t len = lines.empty() ? 0 : lines[0].size();
    switch (lines.size()) {
    case 3:
        if (len == 30) return Layout::TD1;
        break;
    case 2:
        if (len == 34) return Layout::TwoLine34;
        if (len == 36) return country == "FRA" ? Layout::French : Layout::TD2;
        if (len == 44) return Layout::TD3;
        break;
    case 1:
        if (len == 30) return Layout::OneLine30;
        break;
    default:
        break;
    }
    return Layout::Unrecognised;
}

// Shortest lines 2 and 3 that the layout reads from (line 1's length is fixed by the layout).
bool longEnough(Layout layout, const std::vector<std::string>& lines) {
    switch (layout) {
    case Layout::TD1: return lines[1].size() >= 18 && lines[2].size() >= 30;
    case Layout::TwoLine34:
    case Layout::TD2: return lines[1].size() >= 28;
    case Layout::TD3: return lines[1].size() >= 42;
    case Layout::French: return lines[1].size() >= 35;
    case Layout::OneLine30: return true;
    case Layout::Unrecognised: return false;
    }
    return false;
}

// Number, nationality, dates and sex of line 2, shared by the two-line 34, TD2 and TD3.
void cutLine2Block(const std::string& line, IcaoDocument& doc) {
    doc.number = cut(line, 0, 8);
    doc.nationality = cut(line, 10, 12);
    doc.birth = cutDate(line, 13);
    doc.sex = byteChar(static_cast<unsigned char>(line[20]));
    doc.expire = cutDate(line, 21);
}

} // namespace

IcaoDocument parseIcao(const std::vector<std::string>& lines) {
    IcaoDocument doc;
    if (!lines.empty()) {
        // As far as line 1 reaches: an unrecognised document may have a short one.
        const std::string& first = lines[0];
        if (first.size() > 0) doc.icaoType = byteChar(static_cast<unsigned char>(first[0]));
        if (first.size() > 1) doc.icaoSubtype = byteChar(static_cast<unsigned char>(first[1]));
        if (first.size() > 2) doc.country = first.substr(2, 3);
    }

    const Layout layout = chooseLayout(lines, doc.country);
    if (!longEnough(layout, lines)) return doc; // unrecognised: type, subtype, country as cut

    std::string_view nameText; // a view into the lines, which outlive this call
    switch (layout) {
    case Layout::TD1: {
        const std::string &l1 = lines[0], &l2 = lines[1], &l3 = lines[2];
        doc.number = cut(l1, 5, 13);
        if (doc.country == "BEL") doc.number += cut(l1, 15, 17);
        if (hasTd1Pin(doc.country)) doc.pin = cut(l1, 15, 24);
        doc.birth = cutDate(l2, 0);
        doc.sex = byteChar(static_cast<unsigned char>(l2[7]));
        doc.expire = cutDate(l2, 8);
        doc.nationality = cut(l2, 15, 17);
        nameText = cutView(l3, 0, 29);
        break;
    }
    case Layout::TwoLine34:
        nameText = cutView(lines[0], 5, 33);
        cutLine2Block(lines[1], doc);
        break;
    case Layout::TD2:
        nameText = cutView(lines[0], 5, 35);
        cutLine2Block(lines[1], doc);
        break;
    case Layout::TD3:
        nameText = cutView(lines[0], 5, 43);
        cutLine2Block(lines[1], doc);
        doc.pin = cut(lines[1], 28, 41);
        break;
    case Layout::French: {
        const std::string& l2 = lines[1];
        doc.surname = cut(lines[0], 5, 29);
        doc.number = cut(l2, 0, 11);
        doc.name = cut(l2, 13, 26);
        doc.birth = cutDate(l2, 27);
        doc.sex = byteChar(static_cast<unsigned char>(l2[34]));
        doc.nationality = "FRA";
        break;
    }
    case Layout::OneLine30:
        doc.number = cut(lines[0], 5, 13);
        break;
    case Layout::Unrecognised:
        return doc;
    }

    checkDate(doc.birth);
    checkDate(doc.expire);

    doc.icaoType = trimFiller(doc.icaoType);
    doc.icaoSubtype = trimFiller(doc.icaoSubtype);
    doc.country = trimFiller(doc.country);
    doc.number = trimFiller(doc.number);

    const std::string_view t = trimFillerView(nameText);
    if (!t.empty()) {
        // Split at every "<<" from the left; only a split into exactly two parts names the
        // holder (surname, then given names).
        const std::size_t at = t.find("<<");
        if (at != std::string_view::npos && t.find("<<", at + 2) == std::string_view::npos) {
            assignFillerToSpace(doc.surname, t.substr(0, at));
            assignFillerToSpace(doc.name, t.substr(at + 2));
        }
    } else {
        fillerToSpace(doc.surname);
        fillerToSpace(doc.name);
    }

    doc.pin = trimFiller(doc.pin);
    if (doc.sex != "M" && doc.sex != "F") doc.sex.clear();
    doc.nationality = trimFiller(doc.nationality);
    return doc;
}

} // namespace desko
