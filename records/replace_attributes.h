// What the copier and the manifest's rewrite do alike to a file they replace.
#pragma once

#include "winapi.h"

// Attributes that stop a replace: cleared before it, restored if it fails,
// and not carried over to the new file.
const DWORD REPLACE_CLEARED_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
