// Test entry for tests that need the application object: it owns the QApplication.
#pragma once

#include "vcl/application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#define SCRIVLET_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        vcl::TApplication application(argc, argv);                                                 \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// Types text of any script: QTest::keyClicks takes Latin-1 only.
inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// What a modal box showed, captured while it was open.
struct TSeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    Qt::TextFormat format = Qt::AutoText;
    QSize size;
};

// Runs `action`; the first modal box it opens is recorded, `whileOpen` runs, and the box is
// dismissed with Esc.
inline TSeenBox CaptureModalBox(const std::function<void()>& action,
                                const std::function<void()>& whileOpen = {})
{
    TSeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen.shown)
            return;
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        seen.size = box->size();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        if (whileOpen)
            whileOpen();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}
