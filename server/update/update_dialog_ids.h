// Resource identifiers of the two update dialogs, shared by their resource
// script (update_dialogs.rc, included into the Manager's) and the code.
#pragma once

#define IDD_UPGRADE_QUESTION 104
#define IDD_NO_NEWER_VERSION 105
