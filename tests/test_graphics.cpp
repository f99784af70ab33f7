// MulDiv's rounding and the font's size/height conversion.
#include "vcl/core/sysutils.h"
#include "vcl/graphics.h"

#include <QTest>
#include <climits>

using namespace vcl;

// Tests integer arithmetic on its edge cases: a product divided with rounding, a font size turned
// into a pixel height and back at a given density, and an addition that throws on overflow. A
// point is 1/72 inch and a positive size gives a negative height, so the height is -size * ppi /
// 72, rounded to the nearest pixel. No window is opened, so the main without a GUI is enough.
class TestGraphics : public QObject {
    Q_OBJECT

private slots:
    void mulDiv_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("result");
        QTest::newRow("half up") << 5 << 1 << 2 << 3;
        // -5 / 2 is -2.5 and goes to -3, not up to -2.
        QTest::newRow("half away from zero") << -5 << 1 << 2 << -3;
        QTest::newRow("negative divisor") << 7 << 1 << -2 << -4;
        QTest::newRow("below half") << 4 << 1 << 3 << 1;
        QTest::newRow("above half") << 5 << 1 << 3 << 2;
        QTest::newRow("font at 144") << -12 << 144 << 96 << -18;
        QTest::newRow("64-bit product") << INT_MAX << INT_MAX << INT_MAX << INT_MAX;
        // -1 marks a failure: a zero divisor, or a result outside int as in the next two rows. A
        // true result of -1 looks the same.
        QTest::newRow("zero divisor") << 1 << 1 << 0 << -1;
        QTest::newRow("too large") << INT_MAX << 2 << 1 << -1;
        QTest::newRow("2^31 does not fit") << INT_MIN << -1 << 1 << -1;
        QTest::newRow("smallest fits") << INT_MIN << 1 << 1 << INT_MIN;
    }
    void mulDiv()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, result);
        QCOMPARE(MulDiv(a, b, c), result);
    }

    void sizeToHeight_data()
    {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("height");
        // Size 11 is 11 * 96 / 72 = 14.67 pixels, hence -15; size 10 is 13.33, hence -13.
        const int at96[][2] = {{12, -16}, {11, -15}, {10, -13}, {9, -12}, {8, -11}, {7, -9},
                               {6, -8},   {5, -7},   {4, -5},   {3, -4},  {2, -3},  {1, -1},
                               {0, 0},    {-1, 1},   {-2, 3},   {-3, 4},  {-4, 5}};
        for (const auto& [size, height] : at96)
            QTest::addRow("96 dpi, size %d", size) << 96 << size << height;
        const int at144[][2] = {{10, -20}, {9, -18}, {8, -16}, {-1, 2}};
        for (const auto& [size, height] : at144)
            QTest::addRow("144 dpi, size %d", size) << 144 << size << height;
    }
    void sizeToHeight()
    {
        QFETCH(int, ppi);
        QFETCH(int, size);
        QFETCH(int, height);
        TFont font;
        font.SetPixelsPerInch(ppi);
        // Starts at size 9 for either density: -12 at 96, -18 at 144. Multiplying before dividing
        // keeps the integer result exact.
        font.SetHeight(-12 * ppi / 96);
        font.SetSize(size);
        QCOMPARE(font.Height(), height);
        QCOMPARE(font.Size(), size); // reading back gives the size again
    }

    void rescaleOnDensityChange()
    {
        TFont font;
        font.SetHeight(-15); // size 11 at 96 dpi
        font.ChangeScale(144, 96);
        // -15 * 144 / 96 is -22.5, which rounds away from zero to -23. Read back, 23 * 72 / 144 is
        // 11.5, hence size 12.
        QCOMPARE(font.Height(), -23);
        QCOMPARE(font.PixelsPerInch(), 144);
        QCOMPARE(font.Size(), 12); // rounding moves it by a point
    }

    void overflowCheckedStep()
    {
        // Landing exactly on the limit is allowed; one step past either end throws.
        QCOMPARE(CheckedAdd(INT_MAX - 1, 1), INT_MAX);
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, CheckedAdd(INT_MAX, 1));
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, CheckedAdd(INT_MIN, -1));
    }
};

QTEST_GUILESS_MAIN(TestGraphics)
#include "test_graphics.moc"
