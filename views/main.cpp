#include "views/app.h"

int main(int argc, char** argv)
{
    return vardomir::runApplication(argc, argv);
}
