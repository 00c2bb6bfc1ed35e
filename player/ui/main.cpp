// tovira: the operator's desktop player of the recorder's video archive.

#include "ToviraApp.h"

int main(int argc, char** argv) {
    tovira::ui::CToviraApp app(argc, argv);
    return app.Run();
}
