// Reading a form description: what it builds, and the descriptions it refuses.
#include "testfile.h"
#include "vcl/formreader.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"
#include "vcltest.h"

#include <QTemporaryDir>

using namespace vcl;
using namespace Qt::StringLiterals;

// Feeds small JSON descriptions to ReadComponentResource through a temporary file. The first test
// reads one that uses nested items, a reference and handlers together; the others hand it input
// that must end in EReadError.
class TestFormReader : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString Write(const QByteArray& bytes)
    {
        return WriteSampleFile(dir_.filePath(u"form.json"_s), bytes);
    }

private slots:
    void buildsComponentsInOrderWithTheirSettings()
    {
        int shown = 0, clicked = 0;
        TForm form(nullptr);
        // "Menu" names M, which comes later among the components, so the reference can be resolved
        // only after those are built. "Show" and "Click" are looked up in the map passed as the
        // last argument.
        ReadComponentResource(
            form, Write(R"({
            "object": "F", "class": "TF",
            "properties": { "Caption": "t", "ClientWidth": 300, "ClientHeight": 200,
                            "Font.Name": "Sans", "Font.Height": -12, "Menu": "M", "OnShow": "Show",
                            "Left": 5, "TextHeight": 15 },
            "components": [
              { "object": "Memo", "class": "TMemo", "properties": { "Align": "alClient", "ScrollBars": "ssVertical" } },
              { "object": "M", "class": "TMainMenu", "items": [
                  { "object": "A", "properties": { "Caption": "a" }, "items": [
                      { "object": "B", "properties": { "Caption": "b", "ShortCut": 112, "OnClick": "Click", "Hint": "h" } } ] } ] }
            ] })"),
            {{u"Show"_s, [&](TObject*) { ++shown; }}, {u"Click"_s, [&](TObject*) { ++clicked; }}});
        QCOMPARE(form.Name(), u"F"_s);
        QCOMPARE(form.Caption(), u"t"_s);
        // Nested menu items count as components of the form as well: Memo, M, A and B.
        QCOMPARE(form.Components().size(), std::size_t{4});
        QCOMPARE(form.Components()[0]->Name(), u"Memo"_s);
        auto* memo = dynamic_cast<TMemo*>(form.FindComponent(u"Memo"_s));
        QVERIFY(memo);
        QCOMPARE(memo->ScrollBars(), TScrollStyle::ssVertical);
        // The memo sets no font itself; -12 is the form's Font.Height reaching its child.
        QCOMPARE(memo->Font().Height(), -12);
        auto* b = dynamic_cast<TMenuItem*>(form.FindComponent(u"B"_s));
        QVERIFY(b);
        QCOMPARE(b->Hint(), u"h"_s);
        // B sits one level down, under A, so the search has to go into submenus.
        QCOMPARE(form.Menu()->FindShortCut(112), b);
        b->Click();
        QCOMPARE(clicked, 1);
        form.Show();
        QCOMPARE(shown, 1);
    }

    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not JSON") << QByteArray("{") << u"Error reading"_s;
        QTest::newRow("unknown class")
            << QByteArray(R"({"object":"F","components":[{"object":"X","class":"TGrid"}]})")
            << u"Class TGrid not found"_s;
        // The message gives the path of the property, "F.Colour", made of the object's name and
        // the property's.
        QTest::newRow("unknown property")
            << QByteArray(R"({"object":"F","properties":{"Colour":"red"}})")
            << u"Error reading F.Colour: Property does not exist"_s;
        QTest::newRow("unknown handler")
            << QByteArray(R"({"object":"F","properties":{"OnShow":"Nowhere"}})")
            << u"Invalid property value: Nowhere"_s;
        // No component of that name is in the description, so the reference cannot be resolved and
        // the reader must refuse it.
        QTest::newRow("missing menu") << QByteArray(R"({"object":"F","properties":{"Menu":"M"}})")
                                      << u"Invalid property value: M"_s;
        QTest::newRow("bad scroll bars")
            << QByteArray(
                   R"({"object":"F","components":[{"object":"Memo","class":"TMemo","properties":{"ScrollBars":"ssDiagonal"}}]})")
            << u"Invalid property value: ssDiagonal"_s;
    }
    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        TForm form(nullptr);
        try {
            // The handler map is empty, which is what makes "Nowhere" an unknown handler.
            ReadComponentResource(form, Write(json), {});
            QFAIL("the description was accepted");
        } catch (const EReadError& e) {
            // Only the beginning is compared, so a row may leave out the rest of a longer message.
            QVERIFY2(e.Message().startsWith(message), qPrintable(e.Message()));
        }
    }

    void missingResource()
    {
        TForm form(nullptr);
        QVERIFY_THROWS_EXCEPTION(EReadError, ReadComponentResource(form, u":/nowhere.json"_s, {}));
    }
};

SCRIVLET_TEST_MAIN(TestFormReader)
#include "test_formreader.moc"
