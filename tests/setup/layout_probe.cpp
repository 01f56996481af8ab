// The setup dialog as the program shows it, on the display it is given,
// with the page layouts checked: starts like tezutil (the style, the scale
// and the font come from Qt's usual options and variables; --font FAMILY
// sets the desktop font), then shows each page, prints its layout faults
// ("fault PAGE: ...") and keeps a picture of the window with its frame in
// OUTDIR/page-N.png.  Exits 0 when there is no fault.
#include "layout_check.h"
#include "tezutilf.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QString out = QStringLiteral(".");
    for (int i = 1; i + 1 < argc; ++i) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == QLatin1String("--font")) {
            QFont font(QString::fromLocal8Bit(argv[i + 1]));
            font.setPointSize(QApplication::font().pointSize());
            QApplication::setFont(font);
        } else if (option == QLatin1String("--out")) {
            out = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    TezutilForm form;
    form.show();
    int faults = 0;
    QTimer::singleShot(1500, [&] {
        auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("tabctl"));
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            for (int i = 0; i < 20; ++i) {
                QApplication::processEvents();
                QThread::msleep(25);
            }
            for (const std::string& fault : teztest::LayoutFaults(&form)) {
                std::printf("fault %d: %s\n", page, fault.c_str());
                ++faults;
            }
            // The screen's picture of the window with its frame; on a busy
            // server it may take a few tries, and the window's own picture
            // stands in at the end.
            const QString file = out + QStringLiteral("/page-%1.png").arg(page);
            bool saved = false;
            for (int attempt = 0; attempt < 20 && !saved; ++attempt) {
                const QRect frame = form.frameGeometry();
                const QPixmap picture = form.screen()->grabWindow(0, frame.x(), frame.y(),
                                                                  frame.width(), frame.height());
                saved = !picture.isNull() && picture.save(file);
                if (!saved) {
                    QApplication::processEvents();
                    QThread::msleep(100);
                }
            }
            if (!saved && !form.grab().save(file)) std::printf("no picture of page %d\n", page);
        }
        std::printf("font %d px, scale %.2f, shift %d\n", QFontInfo(form.font()).pixelSize(),
                    form.LayoutScale(), form.PageShift());
        std::fflush(stdout);
        // Everything is said: the probe ends here, without waiting for the
        // toolkit's farewell to a busy display.
        std::_Exit(faults == 0 ? 0 : 1);
    });
    form.exec();
    return 1;
}
