// The text of an instructions block. Typing stays in the box; the layout is written a moment after
// the last key and when the box loses focus, so a workbook is not saved at every key.
import { useEffect, useRef, useState } from 'react';
import { Textarea } from '@mantine/core';

const WRITE_DELAY_MS = 600;

export function MarkdownBlockEditor({ content, onChange }: { content: string; onChange(content: string): void }) {
  const [text, setText] = useState(content);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ text, onChange, written: content });
  latest.current.text = text;
  latest.current.onChange = onChange;
  const flush = () => {
    if (pending.current) clearTimeout(pending.current);
    pending.current = null;
    const { text: now, written } = latest.current;
    if (now !== written) {
      latest.current.written = now;
      latest.current.onChange(now);
    }
  };
  // Another block's text arrives here when blocks move: show it unless it is what was just written.
  useEffect(() => {
    if (content !== latest.current.written) {
      latest.current.written = content;
      setText(content);
    }
  }, [content]);
  // Whatever is still waiting is written when the block goes away (tab switch, mode switch).
  useEffect(() => flush, []);
  return (
    <Textarea
      className="form-markdown-editor"
      aria-label="Markdown block"
      autosize
      minRows={2}
      placeholder="Markdown — # headings, --- dividers, instructions…"
      value={text}
      onChange={(e) => {
        setText(e.currentTarget.value);
        if (pending.current) clearTimeout(pending.current);
        pending.current = setTimeout(flush, WRITE_DELAY_MS);
      }}
      onBlur={flush}
    />
  );
}
