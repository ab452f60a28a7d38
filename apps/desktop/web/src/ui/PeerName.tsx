import { splitNameMark, visibleName } from "../core/format";

// A name someone else chose (a contact's label, a group's or a member's name): its
// invisible and direction characters shown as codes, isolated from the text around it,
// and the core's mark after it, outside the isolated name and never cut by its ellipsis.
// The text reads as the core wrote it, the space before the mark included.
export function PeerName({ name }: { name: string }) {
  const { name: own, mark } = splitNameMark(name);
  return (
    <span className="peer-name">
      <bdi className="peer-name-text">{visibleName(own)}</bdi>
      {mark?.kind === "owner" && <span className="peer-name-mark"> (named by owner)</span>}
      {mark?.kind === "via" && (
        <span className="peer-name-mark">
          {" (via "}
          <bdi>{visibleName(mark.group)}</bdi>)
        </span>
      )}
    </span>
  );
}
