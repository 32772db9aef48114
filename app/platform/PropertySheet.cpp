#include "platform/PropertySheet.h"

#include <QCloseEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace pictavo {

namespace {

// The sheet's top-level window: its close box closes the sheet.
class SheetWindow final : public QWidget {
public:
    explicit SheetWindow(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // The sheet decides what goes and when; Qt must not hide the window on its own.
        event->ignore();
        if (m_onClose) m_onClose();
    }

private:
    std::function<void()> m_onClose;
};

}  // namespace

CPropertyPage::CPropertyPage(Prompter& prompter) : CDialog(prompter) {
    setWindowFlags(Qt::Widget);  // a child of the sheet's tab widget, not a window of its own
}

CPropertyPage::~CPropertyPage() = default;

void CPropertyPage::CreatePage() {
    if (m_created) return;
    m_created = true;
    OnInitDialog();
}

void CPropertyPage::DestroyPage() {
    if (!m_created) return;
    m_created = false;
    OnDestroy();
}

void CPropertySheet::WindowDeleter::operator()(QWidget* window) const {
    // The window may be deleted from inside its own close event.
    window->hide();
    window->deleteLater();
}

CPropertySheet::CPropertySheet(QString caption, QWidget* parentWindow, int selectedPage)
    : m_caption(std::move(caption)), m_pParentWnd(parentWindow), m_selectedPage(selectedPage) {}

CPropertySheet::~CPropertySheet() {
    if (!m_window) return;
    // The pages are this object's, not the window's: take them out before the window goes.
    for (auto& page : m_pages) page->setParent(nullptr);
    m_tabs = nullptr;
    std::unique_ptr<QWidget> window(m_window.release());
}

void CPropertySheet::AddPage(std::unique_ptr<CPropertyPage> page) {
    if (m_tabs != nullptr) m_tabs->addTab(page.get(), page->windowTitle());
    m_pages.push_back(std::move(page));
}

void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    m_pages.erase(m_pages.begin() + index);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[index].get() : nullptr;
}

bool CPropertySheet::Create() {
    if (m_window) return false;
    m_window.reset(new SheetWindow([this] { DestroyWindow(); }));
    m_window->setWindowTitle(m_caption);
    m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    m_tabs = new QTabWidget(m_window.get());  // owned by the window
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(m_tabs);
    for (auto& page : m_pages) m_tabs->addTab(page.get(), page->windowTitle());

    const int selected = m_selectedPage >= 0 && m_selectedPage < GetPageCount() ? m_selectedPage : 0;
    if (CPropertyPage* page = GetPage(selected)) {
        m_tabs->setCurrentIndex(selected);
        page->CreatePage();
    }
    QObject::connect(m_tabs, &QTabWidget::currentChanged, m_window.get(), [this](int index) {
        if (CPropertyPage* page = GetPage(index)) page->CreatePage();
    });
    m_window->setFixedSize(m_window->sizeHint());
    m_window->show();
    return true;
}

void CPropertySheet::SetActivePage(int index) {
    if (m_tabs != nullptr && GetPage(index) != nullptr) m_tabs->setCurrentIndex(index);
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return m_tabs != nullptr ? GetPage(m_tabs->currentIndex()) : nullptr;
}

void CPropertySheet::DestroyWindow() {
    if (!m_window) return;
    QObject::disconnect(m_tabs, nullptr, m_window.get(), nullptr);
    m_window->hide();
    for (auto& page : m_pages) page->DestroyPage();
    PostNcDestroy();
    // Pages the derived sheet kept are taken out of the window before it goes.
    for (auto& page : m_pages) page->setParent(nullptr);
    m_tabs = nullptr;
    m_window.reset();
}

}  // namespace pictavo
