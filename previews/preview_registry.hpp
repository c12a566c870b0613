#pragma once
// Lookups in the two preview registries; appending is the preview operations' own business since
// each has its own limit message.
#include "module/bridge_state.hpp"

PricePreviewEntry* find_price_preview(uint64_t guiData, uint64_t item, NameKey templateName);
GradePreviewEntry* find_grade_preview(uint64_t item, NameKey templateName);
