// The test files of a worker share it and its document (the suite runs without isolation: a
// fresh process and document per file cost more than the tests themselves). Each file
// still loads the page's modules anew, so that the modules it mocks are the ones its
// screens import rather than copies an earlier file left cached.
import { vi } from "vitest";

vi.resetModules();
