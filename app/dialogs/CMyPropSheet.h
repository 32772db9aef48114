// The "Adjust" property sheet object, owned by the main dialog for the life of the program. Only
// the object exists from start-up; its window and pages are made when the operator opens it, and
// the pages go when its window closes, so the next opening shows fresh pages.
#pragma once

#include "platform/PropertySheet.h"

namespace pictavo {

class CMyPropSheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;

protected:
    // Lets go of the pages, last first.
    void PostNcDestroy() override;
};

}  // namespace pictavo
