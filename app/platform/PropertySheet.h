// A property sheet: a top-level window with one tab per page, each page a dialog of its own.
// The modeless sheet has no OK, Cancel or Apply buttons: every page acts at once, and the sheet is
// closed with its close box. A page's dialog is made (OnInitDialog) when its tab is first shown;
// the first page's when the sheet's window is made.
//
// The sheet object outlives its window: closing the window runs each made page's OnDestroy, then
// PostNcDestroy, where a derived sheet lets go of its pages; the next Create makes a new window.
#pragma once

#include "platform/DialogBase.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTabWidget;

namespace pictavo {

class CPropertyPage : public CDialog {
    Q_OBJECT
public:
    explicit CPropertyPage(Prompter& prompter);
    ~CPropertyPage() override;

    // Makes the page's dialog once: its controls are filled by OnInitDialog.
    void CreatePage();
    bool PageCreated() const { return m_created; }
    // The page's window goes with the sheet's: runs OnDestroy once for a made page.
    void DestroyPage();

protected:
    // Runs while the page's controls still exist, before the sheet lets go of the page.
    virtual void OnDestroy() {}
    // A page has no OK or Cancel of its own: Enter and Escape end nothing.
    void OnOK() override {}
    void OnCancel() override {}
    void OnClose() override {}

private:
    bool m_created = false;
};

class CPropertySheet {
public:
    CPropertySheet(QString caption, QWidget* parentWindow, int selectedPage);
    virtual ~CPropertySheet();
    CPropertySheet(const CPropertySheet&) = delete;
    CPropertySheet& operator=(const CPropertySheet&) = delete;

    // Pages are shown in the order they are added; the tab text is the page's window title.
    void AddPage(std::unique_ptr<CPropertyPage> page);
    // Lets go of the page at index (its object is destroyed).
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;

    // Makes the sheet's window, modeless and shown, with the selected page's tab in front.
    bool Create();
    // The sheet's window; null while it has none.
    QWidget* Window() const { return m_window.get(); }
    QTabWidget* Tabs() const { return m_tabs; }
    void SetActivePage(int index);
    CPropertyPage* GetActivePage() const;
    // Closes the window as its close box does.
    void DestroyWindow();

    const QString& Caption() const { return m_caption; }
    QWidget* ParentWindow() const { return m_pParentWnd; }

protected:
    // After the window is gone; the sheet object itself stays.
    virtual void PostNcDestroy() {}

    // The pages, for a derived sheet that lets go of them.
    std::vector<std::unique_ptr<CPropertyPage>>& Pages() { return m_pages; }

private:
    struct WindowDeleter {
        void operator()(QWidget* window) const;
    };

    QString m_caption;
    QWidget* m_pParentWnd;
    int m_selectedPage;
    std::vector<std::unique_ptr<CPropertyPage>> m_pages;
    std::unique_ptr<QWidget, WindowDeleter> m_window;
    QTabWidget* m_tabs = nullptr;  // owned by m_window
};

}  // namespace pictavo
