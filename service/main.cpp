#include <clocale>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "service/service.h"

int main(int argc, char** argv)
{
    // Time and date texts follow the operator's locale.
    std::setlocale(LC_ALL, "");
    const std::vector<std::string> args(argv + 1, argv + argc);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vardomir-service"));
    vardomir::service::ServiceHooks hooks;
    // The web view listens where --web or WebListen says.
    hooks.webListen = std::nullopt;
    return vardomir::service::serviceMain(args, hooks);
}
