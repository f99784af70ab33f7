/*
 * Parses a JSON description and replays it on a form by creating components and calling their
 * setters. ReadComponentResource checks that the document is an object and hands it to a TReader,
 * which builds the components first, menu items recursively, and then applies the form's own
 * properties. Class names, properties, handlers and references that cannot be resolved raise
 * EReadError. There is no rollback: a form whose reading failed keeps what was set up to then.
 */
#include "formreader.h"

#include "dialogs.h"
#include "forms.h"
#include "menus.h"
#include "stdctrls.h"
#include "vcl/core/sysutils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace vcl {

using namespace Qt::StringLiterals;

namespace {

// Settings the designer records that change nothing at run time.
bool IsRecordedOnly(const QString& name)
{
    // Matched by whole name and for every kind of component, so a name added here is passed over
    // wherever no branch handles it first.
    static const QStringList names = {
        u"Left"_s,  u"Top"_s,        u"Width"_s,        u"Height"_s,     u"TabOrder"_s,
        u"Color"_s, u"TextHeight"_s, u"Font.Charset"_s, u"Font.Color"_s, u"Font.Style"_s};
    return names.contains(name);
}

// Lives for a single read and holds only references, so the form and the event table must outlast
// it.
class TReader {
public:
    TReader(TForm& form, const TEventTable& events) : form_(form), events_(events) {}

    // A missing key reads as an empty string, array or object or as 0, so a description may leave
    // out whatever it does not need.
    void ReadForm(const QJsonObject& root)
    {
        form_.SetName(root.value(u"object"_s).toString());
        for (const QJsonValue& c : root.value(u"components"_s).toArray())
            ReadComponent(c.toObject());
        // The form's own settings last: the menu and client size need the components.
        const QJsonObject props = root.value(u"properties"_s).toObject();
        // Held until the loop ends: width and height arrive as separate properties but are applied
        // together, and the result also depends on the menu.
        QString menuName;
        int clientWidth = 0, clientHeight = 0;
        for (auto it = props.begin(); it != props.end(); ++it) {
            const QString& name = it.key();
            if (name == u"Caption")
                form_.SetCaption(it->toString());
            else if (name == u"ClientWidth")
                clientWidth = it->toInt();
            else if (name == u"ClientHeight")
                clientHeight = it->toInt();
            else if (name == u"Font.Name")
                form_.Font().SetName(it->toString());
            else if (name == u"Font.Height")
                form_.Font().SetHeight(it->toInt());
            else if (name == u"Menu")
                menuName = it->toString();
            else if (name == u"OnShow")
                form_.OnShow = Event(it->toString());
            else
                Unknown(name, form_.Name());
        }
        // Before the client size, which is measured with the menu bar in place. A name that is no
        // TMainMenu raises.
        if (!menuName.isEmpty())
            form_.SetMenu(Find<TMainMenu>(menuName));
        // A width or height left at 0 makes the form keep the size its window has.
        form_.SetClientSize(clientWidth, clientHeight);
        // After the font properties, since this rescales the font from 96 dpi to the screen: at a
        // device pixel ratio of 1.5 it goes from 96 to 144.
        form_.Loaded();
    }

private:
    void ReadComponent(const QJsonObject& object)
    {
        // Without a "class" key this is empty, matches no branch and ends in the error below.
        const QString cls = object.value(u"class"_s).toString();
        const QString name = object.value(u"object"_s).toString();
        const QJsonObject props = object.value(u"properties"_s).toObject();
        if (cls == u"TMemo") {
            auto* memo = Named(new TMemo(&form_), name);
            for (auto it = props.begin(); it != props.end(); ++it) {
                // An Align other than alClient fails this test and ends in Unknown, which raises,
                // so an unsupported alignment is not dropped silently.
                if (it.key() == u"Align" && it->toString() == u"alClient")
                    form_.SetClientControl(memo);
                else if (it.key() == u"ScrollBars")
                    memo->SetScrollBars(ScrollStyle(it->toString()));
                else
                    Unknown(it.key(), name);
            }
        } else if (cls == u"TMainMenu") {
            auto* menu = Named(new TMainMenu(&form_), name);
            ReadItems(menu->Items(), object.value(u"items"_s).toArray());
        } else if (cls == u"TOpenDialog" || cls == u"TSaveDialog") {
            // Save mode comes from the class alone; both kinds take the same properties.
            TOpenDialog* dialog =
                cls == u"TSaveDialog" ? new TSaveDialog(&form_) : new TOpenDialog(&form_);
            Named(dialog, name);
            for (auto it = props.begin(); it != props.end(); ++it) {
                if (it.key() == u"Filter")
                    dialog->SetFilter(it->toString());
                else
                    Unknown(it.key(), name);
            }
        } else {
            throw EReadError(u"Class %1 not found"_s.arg(cls));
        }
    }

    // Adds the items in array order under `parent`, then goes down into each one's own "items"; an
    // item without that key yields an empty array, which ends the recursion.
    void ReadItems(TMenuItem& parent, const QJsonArray& items)
    {
        for (const QJsonValue& v : items) {
            const QJsonObject object = v.toObject();
            const QString name = object.value(u"object"_s).toString();
            // The form is the owner at every depth; nesting comes from Add alone.
            auto* item = Named(new TMenuItem(&form_), name);
            parent.Add(item);
            const QJsonObject props = object.value(u"properties"_s).toObject();
            for (auto it = props.begin(); it != props.end(); ++it) {
                if (it.key() == u"Caption")
                    item->SetCaption(it->toString());
                else if (it.key() == u"ShortCut")
                    item->SetShortCut(static_cast<TShortCut>(it->toInt()));
                else if (it.key() == u"Hint")
                    item->SetHint(it->toString());
                else if (it.key() == u"Checked")
                    item->SetChecked(it->toBool());
                else if (it.key() == u"OnClick")
                    item->OnClick = Event(it->toString());
                else
                    Unknown(it.key(), name);
            }
            ReadItems(*item, object.value(u"items"_s).toArray());
        }
    }

    // Hands back the pointer with its own type, so that creating and naming fit in one expression.
    template <class T> T* Named(T* component, const QString& name)
    {
        component->SetName(name);
        return component;
    }

    // Sees only components created so far, so it is used after they have all been read.
    template <class T> T* Find(const QString& name) const
    {
        // Gives null both for an unknown name and for a component of another class; either raises
        // the same error.
        auto* found = dynamic_cast<T*>(form_.FindComponent(name));
        if (!found)
            throw EReadError(u"Invalid property value: %1"_s.arg(name));
        return found;
    }

    // Returns a copy of the handler, so the table is needed only during the read. An empty name is
    // looked up like any other.
    TNotifyEvent Event(const QString& handler) const
    {
        const auto it = events_.find(handler);
        if (it == events_.end())
            throw EReadError(u"Invalid property value: %1"_s.arg(handler));
        return it->second;
    }

    static TScrollStyle ScrollStyle(const QString& value)
    {
        if (value == u"ssNone")
            return TScrollStyle::ssNone;
        if (value == u"ssHorizontal")
            return TScrollStyle::ssHorizontal;
        if (value == u"ssVertical")
            return TScrollStyle::ssVertical;
        if (value == u"ssBoth")
            return TScrollStyle::ssBoth;
        throw EReadError(u"Invalid property value: %1"_s.arg(value));
    }

    // The last branch for any property not handled: "Left" on a memo passes, while "Align" with
    // "alTop" on Memo1 raises "Error reading Memo1.Align: Property does not exist".
    static void Unknown(const QString& property, const QString& component)
    {
        if (!IsRecordedOnly(property))
            throw EReadError(
                u"Error reading %1.%2: Property does not exist"_s.arg(component, property));
    }

    TForm& form_;
    const TEventTable& events_;
};

} // namespace

// Opening and parsing are checked before the form is touched, so a missing file or malformed JSON
// leaves it as it was.
void ReadComponentResource(TForm& form, const QString& path, const TEventTable& events)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EReadError(u"Resource %1 not found"_s.arg(path));
    QJsonParseError error{};
    // Valid JSON whose root is an array parses without error, hence the separate isObject test.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw EReadError(u"Error reading %1: %2"_s.arg(path, error.errorString()));
    TReader(form, events).ReadForm(doc.object());
}

} // namespace vcl
