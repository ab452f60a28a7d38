import { describe, expect, it } from "vitest";
import { lastSegment, openedNameFor, packageNameFor } from "./paths";

describe("file names from paths", () => {
  it.each([
    ["/home/a/report.pdf", "report.pdf"],
    ["C:\\Users\\a\\report.pdf", "report.pdf"],
    ["/mixed\\dir/sub\\x.txt", "x.txt"],
    ["plain.txt", "plain.txt"],
    ["/trailing/", ""],
  ])("the last segment of %s is %s", (path, want) => {
    expect(lastSegment(path)).toBe(want);
  });

  it("proposes the package name beside the file name", () => {
    expect(packageNameFor("C:\\docs\\report.pdf")).toBe("report.pdf.vozero");
  });

  it.each([
    ["/in/report.pdf.vozero", "report.pdf"],
    ["/in/report.pdf.vova", "report.pdf"],
    ["/in/report.VOZERO", "report.VOZERO"],
    ["/in/report.vozero.zip", "report.vozero.zip"],
    ["/in/reportvozero", "reportvozero"],
    ["/in/.vozero", ".vozero"],
  ])("opening %s proposes %s", (pkg, want) => {
    expect(openedNameFor(pkg)).toBe(want);
  });
});
