// The call boundary every class of the module is written against: binding
// (arguments.hpp), conversion (conversion.hpp), results (results.hpp),
// errors and entry points (errors.hpp, entry_points.hpp), and the one way
// to declare a class (class_definition.hpp). No class parses its arguments
// by hand; each declares its callables and extracts typed values.
#pragma once

#include "arguments.hpp"
#include "class_definition.hpp"
#include "classes.hpp"
#include "conversion.hpp"
#include "entry_points.hpp"
#include "errors.hpp"
#include "instance.hpp"
#include "py_ref.hpp"
#include "results.hpp"
