// The spine tests' door on the fake PC is the one every door test shares.
#pragma once
#include "tests/harness/door_fixture.h"
