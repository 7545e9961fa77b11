# The two commands a new user needs:
#   make demo   sets everything up, plans a motion and saves it
#   make test   sets everything up and runs every test
VENV ?= .venv

.PHONY: setup demo test dev bench

setup:
	TAVRIN_VENV=$(VENV) scripts/setup.sh

demo: setup
	$(VENV)/bin/python examples/plan_and_save.py

test:
	TAVRIN_VENV=$(VENV) TAVRIN_CMAKE_DEFINES="TAVRIN_BUILD_TESTS=ON" scripts/setup.sh
	ctest --test-dir build/wheel --output-on-failure
	TAVRIN_REQUIRE_TEST_BINARIES=1 $(VENV)/bin/python -m pytest -q -ra tests

# Developer build in build/dev; run tests with PYTHONPATH=build/dev.
dev:
	cmake -S . -B build/dev -G Ninja -DPython_EXECUTABLE=$(abspath $(VENV))/bin/python -DTAVRIN_BUILD_TESTS=ON
	cmake --build build/dev

bench:
	TAVRIN_VENV=$(VENV) TAVRIN_CMAKE_DEFINES="TAVRIN_BUILD_TESTS=ON TAVRIN_BUILD_BENCH=ON" scripts/setup.sh
	for b in bench/*.py; do $(VENV)/bin/python $$b; done
