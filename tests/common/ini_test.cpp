// The reader's rules on the file's bytes: what each line form yields, which lines stop the
// load and with what message, and how %(name)s references resolve.
#include "ini.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace vc {
namespace {

// One row of the value tables: the text is parsed as a whole file, then one key is looked up. The
// section "DEFAULT" also addresses keys that stand before the first header. An absent key and an
// empty value are different results: "k =" wants "", while a lookup in a section the text lacks
// wants nothing.
struct ValueCase {
    // Becomes the last part of the GoogleTest test name, so it must be unique within its table and
    // hold just letters, digits and underscores; a repeated or otherwise invalid name aborts the
    // test program at registration.
    const char* name;
    std::string text;
    std::string section;
    std::string key;
    std::optional<std::string> want; // nothing: the key is absent
};

// Gives the name lambdas of the three instantiations a std::string, the type GoogleTest builds
// test names from.
std::string caseName(const char* name) { return name; }

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be reported as a dump of the struct's raw bytes
// instead of its name.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Instantiated twice below, with the syntax table and with the reference table, so both run
// through the same test body.
class iniValue : public ::testing::TestWithParam<ValueCase> {};

// Each case gets its own IniFile, so no row depends on what another one loaded.
TEST_P(iniValue, Reads) {
    const ValueCase& c = GetParam();
    IniFile ini;
    Error err = ini.parse(c.text);
    // An Error tests true when parsing failed. The assertion ends the case here, because a lookup
    // after a failed parse would report a misleading missing key.
    ASSERT_FALSE(err) << err.message();
    // Compares optional with optional, so a key that is present but empty does not pass for an
    // absent one.
    EXPECT_EQ(ini.value(c.section, c.key), c.want);
}

const ValueCase kValueCases[] = {
    // Lines, white space, comments.
    {"plain", "[s]\nk = v\n", "s", "k", "v"},
    {"no_final_line_feed", "[s]\nk = v", "s", "k", "v"},
    {"crlf_lines", "[s]\r\nk = v\r\nj = w\r\n", "s", "j", "w"},
    {"indented_lines", "  \t[s]\n\t  k = v\n", "s", "k", "v"},
    {"blank_and_space_only_lines", "\n   \n\t\r\n[s]\n \r\nk=v\n\n", "s", "k", "v"},
    {"hash_comment", "[s]\n# k = no\nk = v\n", "s", "k", "v"},
    {"semicolon_comment", "[s]\n   ; k = no\nk = v\n", "s", "k", "v"},
    {"comment_line_without_delimiter", "[s]\n# just words\n", "s", "words", std::nullopt},
    {"utf8_bom_skipped", "\xEF\xBB\xBF[s]\nk = v\n", "s", "k", "v"},
    {"utf8_bom_then_default_key", "\xEF\xBB\xBFk = v\n", "DEFAULT", "k", "v"},
    {"utf8_text_kept", "[s]\nk = \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD\n", "s", "k",
     "\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD"},

    // Section headers.
    {"header_blanks_name_exact", "[ global ]\nk = v\n", " global ", "k", "v"},
    {"header_blanks_not_global", "[ global ]\nk = v\n", "global", "k", std::nullopt},
    {"header_last_bracket", "[a]b] tail\nk = v\n", "a]b", "k", "v"},
    {"header_trailing_comment", "[s] ; note\nk = v\n", "s", "k", "v"},
    {"header_case_sensitive", "[Global]\nk = v\n", "global", "k", std::nullopt},
    {"dotted_header_is_own_section", "[global.desko]\nenabled = 1\n", "desko", "enabled",
     std::nullopt},
    {"repeated_section_continues", "[s]\na = 1\n[t]\nb = 2\n[s]\nc = 3\n", "s", "a", "1"},
    {"repeated_section_adds", "[s]\na = 1\n[t]\nb = 2\n[s]\nc = 3\n", "s", "c", "3"},
    {"header_only_section_empty", "[s]\n", "s", "k", std::nullopt},
    {"absent_section", "[s]\nk = v\n", "t", "k", std::nullopt},

    // Key names and delimiters.
    {"colon_delimiter", "[s]\nk: v\n", "s", "k", "v"},
    {"no_blanks_around_delimiter", "[s]\nk=v\n", "s", "k", "v"},
    {"first_delimiter_equals", "[s]\nk = http://h:8080/a=b\n", "s", "k", "http://h:8080/a=b"},
    {"first_delimiter_colon", "[s]\nk: a=b:c\n", "s", "k", "a=b:c"},
    {"key_trailing_blanks_trimmed", "[s]\nkey \t = v\n", "s", "key", "v"},
    {"key_inner_blank_kept", "[s]\nmy key = v\n", "s", "my key", "v"},
    {"key_case_sensitive", "[s]\nserverUrl = v\n", "s", "serverURL", std::nullopt},
    {"double_quoted_key", "[s]\n\"a=b\" = v\n", "s", "a=b", "v"},
    {"triple_quoted_key", "[s]\n\"\"\"a:\"b\"\"\"\" : v\n", "s", "a:\"b", "v"},
    {"backquoted_key", "[s]\n`k=1:2` = v\n", "s", "k=1:2", "v"},
    {"quoted_key_blanks_kept", "[s]\n\" k \" = v\n", "s", " k ", "v"},
    {"last_duplicate_wins", "[s]\nk = one\nk = two\n", "s", "k", "two"},
    {"duplicate_across_repeated_section", "[s]\nk = one\n[t]\n[s]\nk = two\n", "s", "k", "two"},

    // The default section.
    {"keys_before_first_header", "k = v\n[s]\n", "DEFAULT", "k", "v"},
    {"default_header", "[s]\n[DEFAULT]\nk = v\n", "DEFAULT", "k", "v"},
    {"default_keys_not_in_section", "k = v\n[s]\n", "s", "k", std::nullopt},
    {"default_header_case_sensitive", "[Default]\nk = v\n", "DEFAULT", "k", std::nullopt},

    // Plain values.
    {"empty_value", "[s]\nk =\n", "s", "k", ""},
    {"value_blanks_trimmed", "[s]\nk = \t a b \t \r\n", "s", "k", "a b"},
    {"inline_hash_comment", "[s]\nk = abc # note\n", "s", "k", "abc"},
    {"inline_semicolon_no_blank", "[s]\nk = abc;def\n", "s", "k", "abc"},
    {"inline_comment_first_of_both", "[s]\nk = a;b#c\n", "s", "k", "a"},
    {"inline_comment_only", "[s]\nk = ;note\n", "s", "k", ""},
    {"inline_comment_in_double_quotes", "[s]\nk = \"abc;def\"\n", "s", "k", "\"abc"},
    {"inline_comment_in_single_quotes", "[s]\nk = 'a#b'\n", "s", "k", "'a"},
    {"double_quotes_removed", "[s]\nk = \"a b\"\n", "s", "k", "a b"},
    {"single_quotes_removed", "[s]\nk = 'a b'\n", "s", "k", "a b"},
    {"empty_quotes_removed", "[s]\nk = \"\"\n", "s", "k", ""},
    {"quotes_with_inner_same_kept", "[s]\nk = \"a\"b\"\n", "s", "k", "\"a\"b\""},
    {"quotes_with_inner_other_removed", "[s]\nk = 'say \"hi\"'\n", "s", "k", "say \"hi\""},
    {"unpaired_quote_kept", "[s]\nk = \"abc\n", "s", "k", "\"abc"},
    {"lone_quote_kept", "[s]\nk = \"\n", "s", "k", "\""},
    {"mixed_quotes_kept", "[s]\nk = \"abc'\n", "s", "k", "\"abc'"},
    {"quotes_then_comment", "[s]\nk = \"abc\" ; note\n", "s", "k", "abc"},
    {"no_unescaping", "[s]\nk = a\\tb\\\\c\\n \n", "s", "k", "a\\tb\\\\c\\n"},

    // Literal values.
    {"backquoted_value", "[s]\nk = `abc;def`\n", "s", "k", "abc;def"},
    {"backquoted_blanks_kept", "[s]\nk = ` a #b `  \n", "s", "k", " a #b "},
    {"backquoted_last_closing", "[s]\nk = `a`b` tail\n", "s", "k", "a`b"},
    {"backquoted_quotes_kept", "[s]\nk = `\"abc\"`\n", "s", "k", "\"abc\""},
    {"triple_quoted_value", "[s]\nk = \"\"\"a;b#c \"x\" \"\"\" ; note\n", "s", "k",
     "a;b#c \"x\" "},
    {"triple_quoted_empty", "[s]\nk = \"\"\"\"\"\"\n", "s", "k", ""},
    {"multiline_backquoted", "[s]\nk = `first\n  second ; kept\nthird` tail\nj = 2\n", "s", "k",
     "first\n  second ; kept\nthird"},
    {"multiline_lines_not_parsed", "[s]\nk = `first\n[t]\nj = 2`\n", "s", "j", std::nullopt},
    {"multiline_next_key_read", "[s]\nk = `first\nsecond`\nj = 2\n", "s", "j", "2"},
    {"multiline_crlf", "[s]\r\nk = \"\"\"one\r\ntwo\r\nthree\"\"\"\r\n", "s", "k", "one\ntwo\nthree"},
    {"multiline_last_closing_on_line", "[s]\nk = `a\nb`c`d\n", "s", "k", "a\nb`c"},
    {"multiline_empty_lines_kept", "[s]\nk = `a\n\n  \nb`\n", "s", "k", "a\n\n  \nb"},
    {"multiline_opening_line_blanks_kept", "[s]\nk = `a  \nb`\n", "s", "k", "a  \nb"},

    // Continuation lines.
    {"continuation", "[s]\nk = abc \\\n   def\\\n\tghi  \nj = 2\n", "s", "k", "abc defghi"},
    {"continuation_stops_without_backslash", "[s]\nk = a\\\nb\nj = 2\n", "s", "j", "2"},
    {"continuation_keeps_comment_chars", "[s]\nk = a;b\\\nc#d\n", "s", "k", "a;bc#d"},
    {"continuation_ended_by_empty_line", "[s]\nk = a\\\n\nj = b\n", "s", "k", "a"},
    {"continuation_empty_line_then_key", "[s]\nk = a\\\n  \nj = b\n", "s", "j", "b"},
    {"continuation_at_end_of_file", "[s]\nk = a\\", "s", "k", "a"},
    {"continuation_takes_header_line", "[s]\nk = a\\\n[t]\nj = 2\n", "s", "k", "a[t]"},
    {"continuation_then_quotes_removed", "[s]\nk = \"a\\\nb\"\n", "s", "k", "ab"},
    {"continuation_only_backslash", "[s]\nk = \\\nvalue\n", "s", "k", "value"},
    {"continuation_crlf", "[s]\r\nk = a\\\r\nb\r\n", "s", "k", "ab"},
};

// The prefix is shared with the iniError instantiation below; the two do not clash because the
// suite name is part of the full test name.
INSTANTIATE_TEST_SUITE_P(iniSyntax, iniValue, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return caseName(info.param.name); });

// Here want is the complete message, not a fragment, so a change of wording in the parser has to
// be made in this table too.
struct ErrorCase {
    const char* name;
    std::string text;
    std::string want;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class iniError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(iniError, StopsTheLoad) {
    const ErrorCase& c = GetParam();
    IniFile ini;
    Error err = ini.parse(c.text);
    // Checked before the message is compared, so a text that parses by mistake is reported as such
    // and not as a wrong message.
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
}

// Messages quote the offending line without its outer blanks: "  [global  \r\n" is reported as
// [global. An unclosed value instead names the line it opened on and the last line of the text,
// both escaped, so a tab shows as \t and byte 1 as \x01. The UTF-16 rows need the s suffix: they
// contain zero bytes, and a string built from a plain literal would end at the first one. A byte
// order mark after the start is ordinary text, so that line no longer begins with a bracket and is
// read as a key.
const ErrorCase kErrorCases[] = {
    {"unclosed_section", "[global\nk = v\n", "unclosed section: [global"},
    {"unclosed_section_trimmed", "  [global  \r\n", "unclosed section: [global"},
    {"unclosed_section_late", "[s]\nk = v\n[t\n", "unclosed section: [t"},
    {"empty_section_name", "[]\n", "empty section name"},
    {"empty_section_name_with_tail", "[] tail\n", "empty section name"},
    {"delimiter_not_found", "[global]\nenabled\n", "key-value delimiter not found: enabled"},
    {"delimiter_not_found_first_line", "enabled\n[global]\n", "key-value delimiter not found: enabled"},
    {"delimiter_not_found_last_line", "[s]\nk = v\n[t]\n   enabled  \r\n",
     "key-value delimiter not found: enabled"},
    {"delimiter_not_found_after_quoted_key", "[s]\n\"a=b\" c\n", "key-value delimiter not found: \"a=b\" c"},
    {"empty_key_equals", "[s]\n= v\n", "empty key name: = v"},
    {"empty_key_colon", "[s]\n  : v\n", "empty key name: : v"},
    {"missing_closing_key_quote", "[s]\n\"abc = v\n", "missing closing key quote: \"abc = v"},
    {"missing_closing_key_backquote", "[s]\n`abc = v\n", "missing closing key quote: `abc = v"},
    {"missing_closing_key_triple_quote", "[s]\n\"\"\"abc\" = v\n",
     "missing closing key quote: \"\"\"abc\" = v"},
    {"missing_closing_value_quote", "[s]\nk = `abc\nmore\nlast\n",
     "missing closing key quote from \"k = `abc\" to \"last\""},
    {"missing_closing_value_quote_on_last_line", "[s]\nk = \"\"\"abc",
     "missing closing key quote from \"k = \\\"\\\"\\\"abc\" to \"k = \\\"\\\"\\\"abc\""},
    {"missing_closing_value_quote_escapes", "[s]\nk = `a\tb\n\x01z\r\n",
     "missing closing key quote from \"k = `a\\tb\" to \"\\x01z\""},
    {"triple_quote_not_closed_by_single", "[s]\nk = \"\"\"abc\"\n",
     "missing closing key quote from \"k = \\\"\\\"\\\"abc\\\"\" to \"k = \\\"\\\"\\\"abc\\\"\""},
    {"utf8_bom_only_at_start", "[s]\n\xEF\xBB\xBF[t]\n", "key-value delimiter not found: \xEF\xBB\xBF[t]"},
    {"utf16_le", "\xFF\xFE[\0s\0]\0\n\0"s,
     "the configuration file is saved as UTF-16 (Unicode); save it as UTF-8"},
    {"utf16_be", "\xFE\xFF\0[\0s\0]\0\n"s,
     "the configuration file is saved as UTF-16 (Unicode); save it as UTF-8"},
};

INSTANTIATE_TEST_SUITE_P(iniSyntax, iniError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return caseName(info.param.name); });

// A parse that fails midway must leave neither the old content nor the lines read before the
// error.
TEST(iniParse, FailedParseKeepsNothing) {
    IniFile ini;
    ASSERT_FALSE(ini.parse("[s]\nk = v\n"));
    // Proves there is a stored value to lose; otherwise the final check could pass without showing
    // anything.
    ASSERT_EQ(ini.value("s", "k"), "v");
    // The line k = w is valid and comes before the failing one, so the last check rules out both w
    // and the earlier v.
    ASSERT_TRUE(ini.parse("[s]\nk = w\nbroken\n"));
    EXPECT_EQ(ini.value("s", "k"), std::nullopt);
}

// A second successful parse does not merge with the first: section s is gone afterwards, not just
// overridden.
TEST(iniParse, ParseReplacesEarlierContent) {
    IniFile ini;
    ASSERT_FALSE(ini.parse("[s]\nk = v\n"));
    ASSERT_FALSE(ini.parse("[t]\nj = w\n"));
    EXPECT_EQ(ini.value("s", "k"), std::nullopt);
    EXPECT_EQ(ini.value("t", "j"), "w");
}

TEST(iniParse, Utf16MessageNamesTheFile) {
    IniFile ini;
    // The second argument replaces the words "the configuration file" that the message uses when
    // no name is given. The s suffix keeps the zero bytes in the text.
    Error err = ini.parse("\xFF\xFEk\0=\0"s, "config.ini");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "config.ini is saved as UTF-16 (Unicode); save it as UTF-8");
}

// ---- references ----

// A chain k0 -> k1 -> ... -> k<n> where k<n> holds "end".
std::string chain(int n) {
    // For n = 2 the text is k0 = %(k1)s, k1 = %(k2)s, k2 = end, all in section s. Resolving k0
    // therefore takes n replacements, and starting at k1 takes one fewer.
    std::string text = "[s]\n";
    for (int i = 0; i < n; ++i)
        text += "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s\n";
    // The loop stops at k<n-1>, whose reference points here; without this line the chain would end
    // in an unresolved name.
    text += "k" + std::to_string(n) + " = end\n";
    return text;
}

// A name is looked up in the value's own section, then in DEFAULT, and stays as written if neither
// has it. A key that refers to itself skips its own section, so port = COM%(port)s takes X from
// DEFAULT and gives COMX. Expansion stops after 99 rounds. In chain(100), k0 starts as %(k1)s and
// each round moves one name on, which leaves %(k100)s, while k1 just reaches end. In the b and c
// cycle, a holds %(c)s after each odd round, hence after the 99th.
const ValueCase kReferenceCases[] = {
    {"same_section", "[irtemp]\nport = COM%(n)s\nn = 3\n", "irtemp", "port", "COM3"},
    {"defined_later_in_file", "[irtemp]\nport = COM%(n)s\n[other]\n[irtemp]\nn = 3\n", "irtemp",
     "port", "COM3"},
    {"default_fallback", "n = 4\n[irtemp]\nport = COM%(n)s\n", "irtemp", "port", "COM4"},
    {"default_header_fallback", "[irtemp]\nport = COM%(n)s\n[DEFAULT]\nn = 5\n", "irtemp", "port",
     "COM5"},
    {"section_before_default", "n = 4\n[irtemp]\nport = COM%(n)s\nn = 3\n", "irtemp", "port", "COM3"},
    {"other_section_not_used", "[a]\nn = 3\n[irtemp]\nport = COM%(n)s\n", "irtemp", "port",
     "COM%(n)s"},
    {"self_reference_uses_default", "port = X\n[s]\nport = COM%(port)s\n", "s", "port", "COMX"},
    {"self_reference_unresolved", "[s]\nport = COM%(port)s\n", "s", "port", "COM%(port)s"},
    {"self_reference_in_default", "k = a%(k)s\n", "DEFAULT", "k", "a%(k)s"},
    {"unresolved_stays", "[s]\nk = a%(missing)sb\n", "s", "k", "a%(missing)sb"},
    {"unresolved_others_replaced", "[s]\nk = %(missing)s-%(x)s-%(x)s\nx = X\n", "s", "k",
     "%(missing)s-X-X"},
    {"several_in_one_value", "[s]\nk = %(a)s/%(b)s\na = A\nb = B\n", "s", "k", "A/B"},
    {"nested_chain", "[s]\nk = %(a)s!\na = <%(b)s>\nb = end\n", "s", "k", "<end>!"},
    {"name_case_sensitive", "[s]\nk = %(N)s\nn = 3\n", "s", "k", "%(N)s"},
    {"reference_value_raw_empty", "[s]\nk = a%(e)sb\ne =\n", "s", "k", "ab"},
    {"not_reference_without_s", "[s]\nk = %(n)d %(n)\nn = 3\n", "s", "k", "%(n)d %(n)"},
    {"not_reference_empty_name", "[s]\nk = %()s\n", "s", "k", "%()s"},
    {"percent_alone", "[s]\nk = 100% (x)s\n", "s", "k", "100% (x)s"},
    {"reference_in_literal", "[s]\nk = `%(n)s;x`\nn = 3\n", "s", "k", "3;x"},
    {"reference_brings_comment_chars", "[s]\nk = %(n)s\nn = `a;b`\n", "s", "k", "a;b"},
    {"cycle_through_self_ends", "[s]\na = %(b)s\nb = %(a)s\n", "s", "a", "%(a)s"},
    {"cycle_runs_99_rounds", "[s]\na = %(b)s\nb = %(c)s\nc = %(b)s\n", "s", "a", "%(c)s"},
    {"chain_of_99_resolves", chain(100), "s", "k1", "end"},
    {"chain_of_100_stops_after_99", chain(100), "s", "k0", "%(k100)s"},
};

// Runs the reference table through iniValue.Reads; the prefix must differ from iniSyntax, since
// both instantiate the same suite.
INSTANTIATE_TEST_SUITE_P(iniReferences, iniValue, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& info) { return caseName(info.param.name); });

TEST(iniReferences, GrowthIsBounded) {
    // Each round doubles the text: without a bound 99 rounds would need 2^99 bytes.
    IniFile ini;
    // Parsing succeeds although b and c refer to each other, because references are resolved on
    // lookup. Each reference is 5 bytes and turns into two, so a grows from 10 bytes to 20, then
    // 40, and never runs out of names to replace.
    ASSERT_FALSE(ini.parse("[s]\na = %(b)s%(b)s\nb = %(c)s%(c)s\nc = %(b)s%(b)s\n"));
    auto v = ini.value("s", "a");
    // Reaching the bound is not a failed lookup: a value still comes back. The checks below
    // dereference it, so the test must stop here if it is empty.
    ASSERT_TRUE(v);
    EXPECT_LE(v->size(), IniFile::kMaxExpandedBytes);
    // Guards against giving up too early. As the text doubles per round, it should come near the
    // bound before expansion ends; a quarter leaves room for where exactly it stops.
    EXPECT_GT(v->size(), IniFile::kMaxExpandedBytes / 4);
    // The references not yet replaced remain in the text as written.
    EXPECT_NE(v->find("%("), std::string::npos);
}

// ---- booleans ----

TEST(iniBool, AcceptsExactlyTheListedTexts) {
    // The accepted spellings are a fixed list, not a case-insensitive match: T is accepted but Y
    // is not, and TRUE is but tRUE is not.
    for (const char* t : {"1", "t", "T", "y", "true", "True", "TRUE", "yes", "Yes", "YES", "on",
                          "On", "ON"})
        EXPECT_EQ(parseIniBool(t), true) << t;
    // The result is an optional, so comparing with false demands a recognised text; an
    // unrecognised one would give nothing and fail here.
    for (const char* t : {"0", "f", "F", "n", "false", "False", "FALSE", "no", "No", "NO", "off",
                          "Off", "OFF"})
        EXPECT_EQ(parseIniBool(t), false) << t;
    // Near misses yield nothing rather than false, so a caller can tell a mistyped setting from
    // one switched off. Blanks and quotes are not stripped at this point; IniFile has already
    // removed them from a plain value. The brackets in the failure output make the empty text and
    // outer blanks visible.
    for (const char* t : {"", "yES", "Y", "N", "tRUE", "oN", "2", "-1", "01", " yes", "yes ",
                          "enabled", "maybe", "\"yes\""})
        EXPECT_EQ(parseIniBool(t), std::nullopt) << "[" << t << "]";
}

} // namespace
} // namespace vc
