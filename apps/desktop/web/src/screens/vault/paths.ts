// File names the vault and send screens show and propose, taken from absolute paths of
// either system's form.

export function lastSegment(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export function packageNameFor(input: string): string {
  return lastSegment(input) + ".vozero";
}

// The name a package's contents are saved under: the package's own name without the
// package extension (only the exact lower-case forms). A package named only by its
// extension keeps its name, so the proposal is never empty.
export function openedNameFor(pkg: string): string {
  const name = lastSegment(pkg);
  const m = /^(.+)\.(vozero|vova)$/.exec(name);
  return m ? m[1] : name;
}
