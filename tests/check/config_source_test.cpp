// Which config.ini the check reads without -config: the service's command line as its option
// parser reads it, systemd's unit and drop-in rules, and the search over unit folders made here.
#include "config_source.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vc::check;

#ifdef _WIN32
constexpr const char* kProgram = "C:\\Program Files\\vc\\svc.exe";
constexpr const char* kFolder = "C:\\Program Files\\vc\\";
constexpr const char* kElsewhere = "D:\\conf\\a.ini";
#else
constexpr const char* kProgram = "/opt/vc/bin/svc";
constexpr const char* kFolder = "/opt/vc/bin/";
constexpr const char* kElsewhere = "/etc/vc/a.ini";
#endif

TEST(ConfigSource, CommandLineAsTheServiceReadsIt) {
    const std::string folder = kFolder;
    struct Case {
        const char* what;
        std::vector<std::string> args; // after the program
        std::optional<std::string> want;
    } cases[] = {
        {"no option: beside the program", {}, folder + "config.ini"},
        {"-config PATH", {"-config", kElsewhere}, kElsewhere},
        {"--config=PATH", {std::string("--config=") + kElsewhere}, kElsewhere},
        {"relative: from the program's folder", {"-config", "conf.ini"}, folder + "conf.ini"},
        {"relative with ..", {"-config=../etc/x.ini"}, absolutePath(folder + "../etc/x.ini")},
        {"the last one counts", {"-config", "a.ini", "-config", "b.ini"}, folder + "b.ini"},
        {"after the first non-option: ignored", {"run", "-config", "a.ini"}, folder + "config.ini"},
        {"an option the service refuses: it does not run", {"-nosuch"}, std::nullopt},
        {"-config without its value", {"-config"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> line = {kProgram};
        line.insert(line.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(configOfCommandLine(line), c.want) << c.what;
    }
    EXPECT_EQ(configOfCommandLine({}), std::nullopt);
}

TEST(ConfigSource, ExecStartWordsAsSystemdSplitsThem) {
    struct Case {
        const char* value;
        std::vector<std::string> words;
    } cases[] = {
        {"/usr/bin/svc -config /etc/a.ini", {"/usr/bin/svc", "-config", "/etc/a.ini"}},
        {"-/usr/bin/svc  -config\t/etc/a.ini", {"/usr/bin/svc", "-config", "/etc/a.ini"}},
        {"@+/usr/bin/svc svc", {"/usr/bin/svc", "svc"}},
        {"/usr/bin/svc \"-config=/etc/my dir/a.ini\"", {"/usr/bin/svc", "-config=/etc/my dir/a.ini"}},
        {"/usr/bin/svc -config '/etc/x y.ini'", {"/usr/bin/svc", "-config", "/etc/x y.ini"}},
        {"/usr/bin/svc -config /etc/x\\ y.ini", {"/usr/bin/svc", "-config", "/etc/x y.ini"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitExecStart(c.value), c.words) << c.value;
}

TEST(ConfigSource, UnitAndDropInsInSystemdsOrder) {
    UnitSettings s;
    applyUnitText("[Unit]\nExecStart=/wrong\n[Service]\nType=simple\nExecStart=/usr/bin/svc -config /etc/a.ini\n"
                  "Restart=on-failure\n# ExecStart=/commented\n",
                  s);
    EXPECT_EQ(s.execStart, (std::vector<std::string>{"/usr/bin/svc", "-config", "/etc/a.ini"}));
    EXPECT_EQ(s.restart, "on-failure");
    // A drop-in first empties ExecStart, then sets its own, continued over two lines.
    applyUnitText("[Service]\r\nExecStart=\r\nExecStart=/opt/svc \\\n  -config /srv/b.ini\r\nRestart=always\n", s);
    EXPECT_EQ(s.execStart, (std::vector<std::string>{"/opt/svc", "-config", "/srv/b.ini"}));
    EXPECT_EQ(s.restart, "always");
    applyUnitText("[Service]\nRestart=\n", s);
    EXPECT_EQ(s.restart, "");
}

TEST(ConfigSource, FoundThroughTheUnitThePackageOrBesideTheCheck) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the service manager names the program; the unit folders are Linux's";
#else
    vc::test::TempDir root;
    const std::string base = vc::test::utf8(root.dir());
    ConfigSourceDeps deps;
    deps.unitDirectories = {base + "/etc/systemd/system", base + "/usr/lib/systemd/system"};
    deps.packageConfig = base + "/etc/valdorin-client/config.ini";
    deps.checkDirectory = base + "/opt/check";
    const std::string unit = "valdorin-client.service";
    auto write = [&](const std::string& name, const std::string& text) {
        std::filesystem::create_directories((root.dir() / name).parent_path());
        root.write(name, text);
    };

    // Nothing installed: beside the check.
    ConfigSource got = findServiceConfig(deps);
    EXPECT_EQ(got.path, base + "/opt/check/config.ini");
    EXPECT_NE(got.reason.find("beside this check"), std::string::npos) << got.reason;

    // The package's file without a unit (removed, not purged).
    write("etc/valdorin-client/config.ini", "[global]\n");
    got = findServiceConfig(deps);
    EXPECT_EQ(got.path, deps.packageConfig);
    EXPECT_NE(got.reason.find("Debian package"), std::string::npos) << got.reason;

    // The package's unit names its file with -config.
    write("usr/lib/systemd/system/" + unit, "[Service]\nExecStart=/usr/bin/svc -config /srv/vc/site.ini\n");
    got = findServiceConfig(deps);
    EXPECT_EQ(got.path, "/srv/vc/site.ini");
    EXPECT_NE(got.reason.find(base + "/usr/lib/systemd/system/" + unit), std::string::npos) << got.reason;
    EXPECT_NE(got.reason.find("-config"), std::string::npos) << got.reason;

    // A drop-in in /etc replaces the command line; a relative path is from the program's folder.
    write("etc/systemd/system/" + unit + ".d/override.conf",
               "[Service]\nExecStart=\nExecStart=/opt/vc/svc -config conf/x.ini\n");
    EXPECT_EQ(findServiceConfig(deps).path, "/opt/vc/conf/x.ini");

    // An administrator's unit in /etc wins over the package's; without -config, beside its program.
    write("etc/systemd/system/" + unit, "[Service]\nExecStart=/opt/vc/svc\n");
    std::filesystem::remove(root.dir() / "etc/systemd/system" / (unit + ".d") / "override.conf");
    got = findServiceConfig(deps);
    EXPECT_EQ(got.path, "/opt/vc/config.ini");
    EXPECT_NE(got.reason.find("without -config"), std::string::npos) << got.reason;

    // A masked unit (an empty file) runs nothing: the package's file again.
    write("etc/systemd/system/" + unit, "");
    EXPECT_EQ(findServiceConfig(deps).path, deps.packageConfig);
#endif
}

} // namespace
