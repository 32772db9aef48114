// The "Adjust" property sheet object, owned by the main dialog for the life of the program. Only
// the object exists from start-up; its window and pages are made when the operator opens it.
#pragma once

#include <QString>

#include <utility>

class QWidget;

namespace pictavo {

class CMyPropSheet {
public:
    CMyPropSheet(QString caption, QWidget* parentWindow, int selectedPage)
        : m_caption(std::move(caption)), m_pParentWnd(parentWindow), m_selectedPage(selectedPage) {}

    const QString& Caption() const { return m_caption; }
    QWidget* ParentWindow() const { return m_pParentWnd; }
    int SelectedPage() const { return m_selectedPage; }

private:
    QString m_caption;
    QWidget* m_pParentWnd;  // the window given at construction; none for the station's sheet
    int m_selectedPage;
};

}  // namespace pictavo
