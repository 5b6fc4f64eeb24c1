#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "items/weapon_script.h"
#include "views/app.h"

int main(int argc, char** argv)
{
    // vardomir --make-conf-cfg [weapon.qsc [conf.cfg]]: the weapons window's
    // template made from the game's weapon script, without any window.
    if (argc >= 2 && argv[1] == vardomir::items::kMakeTemplateOption) {
        std::string out;
        std::string err;
        const int code =
            vardomir::items::makeTemplateCommand(std::vector<std::string>(argv + 2, argv + argc), out, err);
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return code;
    }
    return vardomir::runApplication(argc, argv);
}
