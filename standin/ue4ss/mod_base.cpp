/*
 * Gives the mod base class defaulted out-of-line constructor and destructor.
 */
#include "host/cpp_user_mod_base.hpp"

namespace RC {
CppUserModBase::CppUserModBase() = default;
CppUserModBase::~CppUserModBase() = default;
}  // namespace RC
