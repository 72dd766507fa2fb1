// The JSON writer on any bytes: a scanned code's body must be valid JSON (as a real JSON
// library reads it) whose "data" string is the input with each byte that does not begin a
// well-formed UTF-8 sequence replaced by U+FFFD; the output is HTML-safe. The expected text is
// built with the library's own UTF-8 check, independently of the writer.
#include "json.hpp"
#include "support.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Whether the bytes (2 to 4, the first a lead byte) form exactly one well-formed UTF-8
// character, by the library's reading of a JSON string holding them raw. Each candidate is
// asked once and the answer kept (the key is the bytes themselves: a lead byte is >= 0x80, so
// keys of different lengths never meet); the store is emptied when it reaches 2^20 answers.
bool oneCharacter(std::string_view bytes) {
    static std::unordered_map<std::uint32_t, bool> known;
    std::uint32_t key = 0;
    for (char c : bytes) key = key << 8 | static_cast<unsigned char>(c);
    if (auto it = known.find(key); it != known.end()) return it->second;
    if (known.size() >= (1u << 20)) known.clear();
    const std::string doc = "\"" + std::string(bytes) + "\"";
    return known[key] = nlohmann::json::accept(doc);
}

std::string withReplacements(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        // Candidates are the lead byte with one to three continuation bytes (10xxxxxx); which
        // of them is a character (not overlong, no surrogate, at most U+10FFFF) the library says.
        std::size_t length = 0;
        for (std::size_t n = 2; n <= 4 && i + n <= in.size() && !length; ++n) {
            if ((static_cast<unsigned char>(in[i + n - 1]) & 0xC0) != 0x80) break;
            if (oneCharacter(in.substr(i, n))) length = n;
        }
        if (length) {
            out.append(in.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vcfuzz::check;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string body = vc::json::encode(vc::CodeBody{input});

    // parse without exceptions answers a discarded value for a text that is not valid JSON
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    check(!parsed.is_discarded(), "the body is valid JSON", body);
    check(parsed.is_object() && parsed.size() == 1 && parsed.contains("data"), "one member, data");
    check(parsed["data"].get<std::string>() == withReplacements(input),
          "data decodes to the input with invalid bytes replaced", input);

    // HTML-safe: no raw <, > or &, and no raw U+2028 or U+2029; compact: no blank outside strings
    // (the only blanks are inside the text, which is the input's).
    for (char c : body) check(c != '<' && c != '>' && c != '&', "a raw HTML character", body);
    check(body.find("\xE2\x80\xA8") == std::string::npos && body.find("\xE2\x80\xA9") == std::string::npos,
          "a raw line or paragraph separator", body);

    // The four-member body of a measurement, the input cut in four.
    const std::size_t q = size / 4;
    const vc::TemperatureBody t{input.substr(0, q), input.substr(q, q), input.substr(2 * q, q), input.substr(3 * q)};
    const std::string tempBody = vc::json::encode(t);
    const nlohmann::json temp = nlohmann::json::parse(tempBody, nullptr, false);
    check(!temp.is_discarded(), "the measurement body is valid JSON", tempBody);
    check(temp.size() == 4 && temp["tempBody"].get<std::string>() == withReplacements(t.tempBody),
          "the measurement body decodes");

    // A document parsed from the input taken as two MRZ lines: twelve members, dates as objects.
    const std::size_t half = size / 2;
    desko::IcaoDocument doc = desko::parseIcao({input.substr(0, half), input.substr(half)});
    doc.transactionID = input.substr(0, q);
    const std::string docBody = vc::json::encode(doc);
    const nlohmann::json d = nlohmann::json::parse(docBody, nullptr, false);
    check(!d.is_discarded(), "the document body is valid JSON", docBody);
    check(d.size() == (doc.transactionID.empty() ? 11u : 12u), "the document's members", docBody);
    check(d["birth"].is_object() && d["birth"]["checksumok"].is_boolean(), "a date object", docBody);
    check(d["number"].get<std::string>() == withReplacements(doc.number), "the number decodes", docBody);
    return 0;
}
