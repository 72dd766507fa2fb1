// parseIcao on any lines: the input split at LF into at most 8 lines. The fuzz build checks
// every std::string index against the line's length (_GLIBCXX_ASSERTIONS) and ASan every
// access, so a column read outside its line stops the run.
#include "desko.hpp"
#include "support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (;;) {
        std::size_t lf = input.find('\n');
        if (lines.size() == 8 || lf == std::string_view::npos) {
            lines.emplace_back(input);
            break;
        }
        lines.emplace_back(input.substr(0, lf));
        input.remove_prefix(lf + 1);
    }
    // Each line in a buffer of exactly its size, so ASan sees a read one past its end.
    std::vector<std::string> exact;
    for (const std::string& l : lines) {
        std::string s;
        s.reserve(l.size());
        s.assign(l);
        s.shrink_to_fit();
        exact.push_back(std::move(s));
    }
    const desko::IcaoDocument doc = desko::parseIcao(exact);

    using vcfuzz::check;
    // Sex is M, F or empty; the two-character fields of a date are at most two characters.
    check(doc.sex.empty() || doc.sex == "M" || doc.sex == "F", "sex is M, F or empty", doc.sex);
    for (const desko::IcaoDate* d : {&doc.birth, &doc.expire}) {
        check(d->year.size() <= 2 && d->month.size() <= 2 && d->day.size() <= 2 && d->checksum.size() <= 1,
              "date fields have at most their width");
        check(!d->checksumOk || d->checksum.size() == 1, "a checked date has its check character");
    }
    // Trimmed fields never begin or end with the filler.
    for (const std::string* f : {&doc.number, &doc.pin, &doc.nationality}) {
        if (!f->empty()) check(f->front() != '<' && f->back() != '<', "trimmed field keeps a filler", *f);
    }
    // Fillers in names become blanks.
    check(doc.name.find('<') == std::string::npos, "name holds a filler", doc.name);
    check(doc.surname.find('<') == std::string::npos, "surname holds a filler", doc.surname);
    check(doc.transactionID.empty(), "the parser never sets a transaction id");
    return 0;
}
