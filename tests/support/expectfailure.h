// Checks that an action raises a failure of the product's family with this class and message.
#pragma once

#include "vcl/core/sysutils.h"

#include <QString>
#include <QTest>
#include <functional>

inline void ExpectFailure(const std::function<void()>& action, const char* exceptionClass,
                          const QString& message)
{
    try {
        action();
    } catch (const vcl::Exception& e) {
        QCOMPARE(e.ClassName(), exceptionClass);
        QCOMPARE(e.Message(), message);
        return;
    }
    QFAIL("no failure raised");
}
