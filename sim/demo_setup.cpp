// Prepares a demo game folder: the simulated server as its igi2.exe, the
// server's settings with a lively player list and items for sale, the
// tool's settings pointing at it, and what the weapons window needs: the
// template conf.cfg, a weapons folder and a stand-in for the game's script
// compiler (a shell script that says what it was asked to compile). Run
// again, it keeps the operator's options and refreshes the server's port.
//
//   vardomir-demo-setup <folder>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <QJsonDocument>

#include "platform/files.h"
#include "shell/settings_record.h"
#include "sim/sim_control.h"

using namespace vardomir;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    // Installed, the simulator and the template lie beside this program's
    // folder; in the build tree, where the build put them.
    const auto here = sim::programFolder();
    const auto simulator = sim::installedOrBuilt(here, VARDOMIR_INSTALLED_SIM, VARDOMIR_SIM_BINARY);
    const auto weaponTemplate =
        sim::installedOrBuilt(here, VARDOMIR_INSTALLED_WEAPON_TEMPLATE, VARDOMIR_WEAPON_TEMPLATE);

    const auto exe = folder / "igi2.exe";
    std::filesystem::remove(exe, ec);
    std::filesystem::create_symlink(simulator, exe, ec);
    if (ec) {
        std::fprintf(stderr, "cannot link %s: %s\n", exe.c_str(), ec.message().c_str());
        return 1;
    }

    sim::SimConfig config;
    config.port = sim::freeUdpPort();
    config.password = "demo";
    config.hostname = "Vardomir demo server";
    config.mapname = "level3";
    config.maxplayers = 16;
    config.demo = true;
    const char* names[] = {"Ostrelk", "Zef", "Kasia", "Bartek", "Marta", "Wojtek", "Ola", "Piotr"};
    for (int i = 0; i < 8; ++i)
        config.players.push_back({.id = i,
                                  .name = names[i],
                                  .frags = (i * 7) % 11,
                                  .deaths = (i * 5) % 7,
                                  .ping = 30 + i * 11,
                                  .team = i % 2,
                                  .address = "10.0.0." + std::to_string(10 + i) + ":26015"});
    if (!files::writeAll(folder / "igi2sim.json", QJsonDocument(config.toJson()).toJson().toStdString())) {
        std::fprintf(stderr, "cannot write igi2sim.json\n");
        return 1;
    }

    SettingsRecord record;
    if (const auto old = files::readAll(folder / "settingona.ini"))
        record = decodeSettingsRecord(*old).record;
    record.ServerIP = "127.0.0.1";
    record.ServerPort = config.port;
    record.RconPassword = "demo";
    if (!files::writeAll(folder / "settingona.ini", encodeSettingsRecord(record), files::Access::OwnerOnly)) {
        std::fprintf(stderr, "cannot write settingona.ini\n");
        return 1;
    }
    // The weapons window's files; a compiler already there is kept.
    std::filesystem::create_directory(folder / "weapons", ec);
    const auto conf = files::readAll(weaponTemplate);
    if (!conf || !files::writeAll(folder / "conf.cfg", *conf)) {
        std::fprintf(stderr, "cannot copy %s\n", weaponTemplate.c_str());
        return 1;
    }
    if (!files::exists(folder / "gconv.exe")) {
        files::writeAll(folder / "gconv.exe", "#!/bin/sh\necho \"gconv stand-in: compiling $*\"\n");
        std::filesystem::permissions(folder / "gconv.exe", std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add, ec);
        for (const char* file : {"vqdll.dll", "gconvapi.dll", "compile.qsc"})
            files::writeAll(folder / file, "");
    }

    std::printf("demo folder %s: simulated server on 127.0.0.1:%d, rcon password \"demo\"\n", folder.c_str(),
                config.port);
    return 0;
}
