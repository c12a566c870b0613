#pragma once
// Identifies the build and verifies the reflected layouts the quote detours and the vendor-row
// readers rely on. Returns the sell-quote target, having set unitQuoteCall and vendorRowLookup;
// null on any mismatch.
void* inspect_sales_signatures();
