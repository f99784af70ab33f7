// The main window: a text area under a menu bar of three items.
#pragma once

#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"

// Declares a form that keeps pointers to its memo, menu items and file dialogs, with handlers that
// share one signature, so each can be tied to an event that passes its Sender. The pointers start
// null and are usable only once set.
class TForm1 : public vcl::TForm {
public:
    vcl::TMemo* Memo1 = nullptr;
    vcl::TMainMenu* MainMenu1 = nullptr;
    vcl::TMenuItem* N1 = nullptr;
    vcl::TMenuItem* N3 = nullptr;
    vcl::TMenuItem* N5 = nullptr;
    vcl::TMenuItem* N6 = nullptr;
    vcl::TMenuItem* N7 = nullptr;
    vcl::TMenuItem* N8 = nullptr;
    vcl::TMenuItem* N9 = nullptr;
    vcl::TMenuItem* N10 = nullptr;
    vcl::TSaveDialog* SaveDialog1 = nullptr;
    vcl::TOpenDialog* OpenDialog1 = nullptr;
    vcl::TMenuItem* N12 = nullptr;
    vcl::TMenuItem* N13 = nullptr;

    void FormShow(vcl::TObject* Sender);
    void N8Click(vcl::TObject* Sender);
    void N3Click(vcl::TObject* Sender);
    void N10Click(vcl::TObject* Sender);
    void N6Click(vcl::TObject* Sender);
    void N5Click(vcl::TObject* Sender);
    void N13Click(vcl::TObject* Sender);
    void N12Click(vcl::TObject* Sender);

    explicit TForm1(vcl::TComponent* Owner);
};

// When handed to TApplication::CreateForm, this is assigned only after the constructor returns, so
// code run by the constructor can't rely on it.
extern TForm1* Form1;
