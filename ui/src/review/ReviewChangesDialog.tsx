// The dialog in which the user takes or leaves the changes waiting for a document: the hunks of a
// note, or the row operations of a list, each with its own tick.
import { useState } from 'react';
import { useEscapeKey } from '../menus';
import type { PendingReview } from './api';
import { describeRowOp, hunkLabel, type ReviewList } from './describe';
import './review.css';

export interface ReviewChangesDialogProps {
  review: PendingReview;
  // The list under review: its column titles and rows name what each row operation changes.
  list?: ReviewList;
  // Why the review opened, when the user did not ask for it.
  intro?: string;
  onAccept: (hunkIds: number[], rowIndices: number[]) => Promise<void> | void;
  onReject: () => Promise<void> | void;
  onClose: () => void;
}

const MARKERS = { added: '+', removed: '-', unchanged: ' ' } as const;

function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

export function ReviewChangesDialog({ review, list, intro, onAccept, onReject, onClose }: ReviewChangesDialogProps) {
  const rowOps = review.rowOps ?? [];
  // A list's review is its row operations, whatever else the reply carries.
  const hunks = rowOps.length > 0 ? [] : (review.hunks ?? []);
  const [hunkIds, setHunkIds] = useState<ReadonlySet<number>>(() => new Set(hunks.map((h) => h.id)));
  const [rows, setRows] = useState<ReadonlySet<number>>(() => new Set(rowOps.map((_, i) => i)));
  const [busy, setBusy] = useState(false);
  // Escape leaves without a decision, as a press beside the dialog does.
  useEscapeKey(onClose);

  const decide = async (run: () => Promise<void> | void) => {
    if (busy) return;
    setBusy(true);
    try {
      await run();
      onClose();
    } catch {
      // The dialog stays open with its ticks.
    } finally {
      setBusy(false);
    }
  };
  const all = rowOps.length > 0 ? rowOps.length : hunks.length;
  const ticked = rowOps.length > 0 ? rows.size : hunkIds.size;
  const tickAll = (on: boolean) => {
    setHunkIds(new Set(on ? hunks.map((h) => h.id) : []));
    setRows(new Set(on ? rowOps.map((_, i) => i) : []));
  };
  const apply = () =>
    decide(() =>
      onAccept(
        hunks.filter((h) => hunkIds.has(h.id)).map((h) => h.id),
        rowOps.map((_, i) => i).filter((i) => rows.has(i)),
      ),
    );

  return (
    <div className="modal-overlay review-overlay" onMouseDown={onClose}>
      <div
        className="modal-dialog review-changes-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="review-changes-title"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <h3 id="review-changes-title">Review incoming changes</h3>
        {intro && <p className="review-intro">{intro}</p>}
        {all > 1 && (
          <div className="review-select">
            <span className="review-select-count">
              {ticked} of {all} selected
            </span>
            <button type="button" disabled={ticked === all} onClick={() => tickAll(true)}>
              Select all
            </button>
            <button type="button" disabled={ticked === 0} onClick={() => tickAll(false)}>
              Select none
            </button>
          </div>
        )}
        <div className="review-changes-body">
          {rowOps.length > 0
            ? rowOps.map((op, i) => {
                const { label, fields } = describeRowOp(op, list);
                return (
                  <div className="review-row-op" key={i}>
                    <label className="review-hunk-toggle">
                      <input type="checkbox" checked={rows.has(i)} onChange={() => setRows((s) => toggled(s, i))} />
                      <span>
                        <span className={`review-row-op-badge review-row-op-${op.op}`}>{op.op}</span> {label}
                      </span>
                    </label>
                    {fields.length > 0 && (
                      <dl className="review-row-op-fields">
                        {fields.map((f) => (
                          <div key={f.title}>
                            <dt>{f.title}</dt>
                            <dd>{f.value}</dd>
                          </div>
                        ))}
                      </dl>
                    )}
                    <div className="review-row-op-source">from {op.source}</div>
                  </div>
                );
              })
            : hunks.map((hunk) => (
                <div className="review-hunk" key={hunk.id}>
                  <label className="review-hunk-toggle">
                    <input type="checkbox" checked={hunkIds.has(hunk.id)} onChange={() => setHunkIds((s) => toggled(s, hunk.id))} />
                    {hunkLabel(hunk)}
                  </label>
                  <pre className="review-hunk-lines">
                    {hunk.changes.map((change, j) => (
                      <div className={`review-line review-line-${change.kind}`} key={j}>
                        <span className="review-line-number" aria-hidden="true">
                          {change.line ?? ''}
                        </span>
                        <span className="review-line-marker">{MARKERS[change.kind] ?? ' '}</span>
                        {change.text}
                      </div>
                    ))}
                  </pre>
                </div>
              ))}
          {rowOps.length === 0 && hunks.length === 0 && (
            <p className="review-nothing">The document on disk already matches this proposal.</p>
          )}
        </div>
        <div className="modal-actions">
          <button type="button" className="danger" disabled={busy} onClick={() => void decide(onReject)}>
            Reject All
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void apply()}>
            Apply
          </button>
        </div>
      </div>
    </div>
  );
}
