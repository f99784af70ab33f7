/*
 * Runs a small text editor window built around one memo. The constructor reads the form
 * description from a resource, handing over a table of named handlers, then looks up the
 * components it needs and stores them in the form's fields. The handlers work through those
 * fields, so they rely on the constructor having finished. Loading, saving, font size and scroll
 * bars all act directly on the memo, which holds the text.
 */
#include "glimbrae.h"

#include "vcl/core/sysutils.h"
#include "vcl/formreader.h"
#include "vcl/msgdlg.h"

using namespace vcl;
using namespace Qt::StringLiterals;

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    // Each closure keeps the bare form pointer, so it must not be called once the form is gone.
    const auto handler = [this](void (TForm1::*method)(TObject*)) -> TNotifyEvent {
        return [this, method](TObject* Sender) { (this->*method)(Sender); };
    };
    ReadComponentResource(*this, u":/forms/glimbrae.json"_s,
                          {{u"FormShow"_s, handler(&TForm1::FormShow)},
                           {u"N8Click"_s, handler(&TForm1::N8Click)},
                           {u"N3Click"_s, handler(&TForm1::N3Click)},
                           {u"N10Click"_s, handler(&TForm1::N10Click)},
                           {u"N6Click"_s, handler(&TForm1::N6Click)},
                           {u"N5Click"_s, handler(&TForm1::N5Click)},
                           {u"N13Click"_s, handler(&TForm1::N13Click)},
                           {u"N12Click"_s, handler(&TForm1::N12Click)}});
    // The field's declared type picks the cast, so a component of another class ends in the same
    // exception as a missing one.
    const auto bind = [this](auto*& field, const char16_t* name) {
        field = dynamic_cast<std::remove_reference_t<decltype(*field)>*>(
            FindComponent(QString::fromUtf16(name)));
        if (!field)
            throw EReadError(
                u"Component %1 not found in the form description"_s.arg(QString::fromUtf16(name)));
    };
    bind(Memo1, u"Memo1");
    bind(MainMenu1, u"MainMenu1");
    bind(N1, u"N1");
    bind(N3, u"N3");
    bind(N5, u"N5");
    bind(N6, u"N6");
    bind(N7, u"N7");
    bind(N8, u"N8");
    bind(N9, u"N9");
    bind(N10, u"N10");
    bind(SaveDialog1, u"SaveDialog1");
    bind(OpenDialog1, u"OpenDialog1");
    bind(N12, u"N12");
    bind(N13, u"N13");
}

void TForm1::FormShow(TObject*)
{
    // Drops whatever the memo holds when this runs, text from the form description included.
    Memo1->Clear();
}

void TForm1::N8Click(TObject*)
{
    Close();
}

void TForm1::N3Click(TObject*)
{
    ShowMessagePos(u"сабака ням ням"_s, -1, -1);
}

void TForm1::N10Click(TObject*)
{
    // The check mark stands for vertical bar only: a click while checked brings both bars back and
    // clears it. The mark is the only state consulted, so its initial value has to match the
    // memo's bars.
    if (N10->Checked()) {
        Memo1->SetScrollBars(TScrollStyle::ssBoth);
        N10->SetChecked(false);
    } else {
        Memo1->SetScrollBars(TScrollStyle::ssVertical);
        N10->SetChecked(true);
    }
}

void TForm1::N6Click(TObject*)
{
    if (SaveDialog1->Execute())
        Memo1->Lines().SaveToFile(SaveDialog1->FileName() + u" .txt"_s);
}

void TForm1::N5Click(TObject*)
{
    // A cancelled dialog leaves the memo's text as it was.
    if (OpenDialog1->Execute())
        Memo1->Lines().LoadFromFile(OpenDialog1->FileName());
}

void TForm1::N13Click(TObject*)
{
    Memo1->Font().SetSize(CheckedAdd(Memo1->Font().Size(), -1));
}

void TForm1::N12Click(TObject*)
{
    Memo1->Font().SetSize(CheckedAdd(Memo1->Font().Size(), 1));
}
