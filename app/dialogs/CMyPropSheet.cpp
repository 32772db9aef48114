/*
 * Destroys and removes the pages from the highest index down, so that each removal leaves the
 * remaining indexes valid.
 */
#include "dialogs/CMyPropSheet.h"

namespace pictavo {

void CMyPropSheet::PostNcDestroy() {
    for (int index = GetPageCount() - 1; index >= 0; --index) {
        Pages()[index].reset();
        RemovePage(index);
    }
    CPropertySheet::PostNcDestroy();
}

}  // namespace pictavo
