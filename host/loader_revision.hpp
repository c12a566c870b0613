#pragma once
// The loader revision whose interface host/ declares: RE-UE4SS main at commit
// d7e7826d415b0332b43439a64e6c87f64019be03 (2026-08-15), its Unreal submodule (UEPseudo) at
// b2e876da82b17254c04304746341c8fde0ddb37c. The README's "Pinned loader" section says what was
// checked against which source and what differs.
#define TVQ_LOADER_REVISION "RE-UE4SS d7e7826d415b0332b43439a64e6c87f64019be03 (2026-08-15)"
