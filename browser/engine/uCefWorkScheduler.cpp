/*
 * Defines the global scheduler pointer, which starts out null.
 */
#include "uCefWorkScheduler.h"

TCEFWorkScheduler *GlobalCEFWorkScheduler = nullptr;
