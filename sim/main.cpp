// igi2sim: a stand-in for the "IGI2 - Covert Strike" dedicated server, run over
// loopback by the tests, the benchmarks and the demo.
//
//   igi2sim [--config FILE] [anything else, ignored]
//
// Started as the game is ("igi2.exe serverdedicated level3 window quite") it
// reads igi2sim.json from its current folder. Everything it writes (the run
// file, the journal, multiplayer.log) goes to the current folder.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QJsonDocument>
#include <QJsonObject>

#include "sim/sim_server.h"

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "igi2sim: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    fs::path configPath = vardomir::sim::kConfigFile;
    bool configGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            configPath = argv[++i];
            configGiven = true;
        }
    }

    vardomir::sim::Config config;
    std::error_code ec;
    if (configGiven || fs::exists(configPath, ec)) {
        std::ifstream in(configPath, std::ios::binary);
        if (!in)
            return fail("cannot read " + configPath.string());
        std::stringstream text;
        text << in.rdbuf();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text.str()), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return fail(configPath.string() + " is not a JSON object: " + error.errorString().toStdString());
        std::vector<std::string> unknown;
        const std::string problem = vardomir::sim::applyObject(config, doc.object(), unknown);
        if (!problem.empty())
            return fail(configPath.string() + ": " + problem);
        for (const std::string& key : unknown)
            std::fprintf(stderr, "igi2sim: %s: ignoring unknown key \"%s\"\n", configPath.c_str(), key.c_str());
    }

    vardomir::sim::Server server(std::move(config), fs::current_path(ec));
    return server.run();
}
