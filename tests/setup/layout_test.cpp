// The dialog's layout under every desktop style installed here and with a
// monospace desktop font: each page checked from the controls' real
// geometry (tests/setup/layout_check.h).  The window manager test does the
// same under each scale factor.
#include "fixture.h"
#include "layout_check.h"

#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace teztest {
namespace {

struct LayoutCase {
    const char* style;
    const char* font;  // the desktop font's family, nullptr for the default
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.style << (c.font != nullptr ? " with " : "") << (c.font != nullptr ? c.font : "");
}

class Layout : public SetupTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    void TearDown() override {
        form_.reset();
        if (savedStyle_) QApplication::setStyle(QStyleFactory::create(*savedStyle_));
        QApplication::setFont(savedFont_);
        SetupTest::TearDown();
    }

    std::optional<QString> savedStyle_;
    QFont savedFont_ = QApplication::font();
};

TEST_P(Layout, EveryControlVisibleAndUnclippedOnEveryPage) {
    const QString style = QString::fromLatin1(GetParam().style);
    if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        GTEST_SKIP() << GetParam().style << " is not installed (scripts/install-deps.sh)";
    savedStyle_ = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(style));
    if (GetParam().font != nullptr) {
        QFont font(QString::fromLatin1(GetParam().font));
        font.setPointSize(savedFont_.pointSize() > 0 ? savedFont_.pointSize() : 10);
        QApplication::setFont(font);
    }
    Install();
    Store(kDriverKey, "Trace", "ON");
    Open();
    for (int page = 0; page < 3; ++page) {
        Tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        EXPECT_EQ(LayoutFaults(form_.get()), std::vector<std::string>()) << "page " << page;
    }
    // The layout grows only where the design cannot hold the captions.
    EXPECT_GE(form_->LayoutScale(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Styles, Layout,
                         ::testing::Values(LayoutCase{"Fusion", nullptr},
                                           LayoutCase{"Windows", nullptr},
                                           LayoutCase{"Adwaita", nullptr},
                                           LayoutCase{"Adwaita-Dark", nullptr},
                                           LayoutCase{"Fusion", "DejaVu Sans Mono"},
                                           LayoutCase{"Adwaita", "DejaVu Sans Mono"}),
                         [](const auto& param) {
                             std::string name = param.param.style;
                             if (param.param.font != nullptr) name += "_Monospace";
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace teztest
