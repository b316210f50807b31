/*
 * RAZUD32 client kernel: every exported family. Applications include this header, or the
 * family headers they need. Conventions are stated once in common.h.
 */
#ifndef RAZUD32_RAZUD32_H
#define RAZUD32_RAZUD32_H

#include "razud32/common.h"
#include "razud32/convert.h"
#include "razud32/dataquery.h"
#include "razud32/database.h"
#include "razud32/diagnostics.h"
#include "razud32/kernel.h"
#include "razud32/netaccess.h"
#include "razud32/options.h"
#include "razud32/relational.h"
#include "razud32/search.h"

#endif
