#pragma once
// A service tab built on a page of its own, found and pressed by widget name, with the settings
// banks and the parameter window's state at their defaults before and after each test.

#include "service/VL_ServiceFixture.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiParam.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vl::test {

class ServiceTabTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        reset_gui_param_state();
        reset_banks();
        ensure_las_variables();
    }

    void TearDown() override {
        close_page();
        reset_banks();
        reset_gui_param_state();
        ServiceTest::TearDown();
    }

    /// A new page the size of the tab in the main window, built by `build` and shown.
    void show_page(const std::function<void(QWidget*)>& build) {
        page = std::make_unique<QWidget>();
        page->resize(1300, 800);
        build(page.get());
        page->show();
    }
    /// Deletes the page and the tab on it (once; later calls do nothing).
    void close_page() { page.reset(); }

    template <class W>
    W* find(const char* name) {
        W* widget = page->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void press(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }

    std::unique_ptr<QWidget> page;
};

}  // namespace vl::test
