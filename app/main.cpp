// The entry: the application object, then the six steps in their fixed order.
#include "ui/glimbrae.h"
#include "vcl/application.h"
#include "vcl/themes.h"

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    vcl::TApplication application(argc, argv);
    return vcl::RunEntry([] {
        vcl::Application->Initialize();
        vcl::Application->SetMainFormOnTaskBar(true);
        vcl::TStyleManager::TrySetStyle(u"Windows10 Dark"_s, true);
        vcl::Application->CreateForm(Form1);
        vcl::Application->Run();
    });
}
