// The note's tags as chips, with a field that adds tags on Enter, "," or leaving it.
import { useState, type KeyboardEvent } from 'react';

export interface TagsRowProps {
  tags: readonly string[];
  onChange: (tags: string[]) => void;
}

export function TagsRow({ tags, onChange }: TagsRowProps) {
  const [text, setText] = useState('');

  const commit = () => {
    const tag = text.trim();
    setText('');
    if (tag === '' || tags.includes(tag)) return;
    onChange([...tags, tag]);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' || event.key === ',') {
      event.preventDefault();
      commit();
    } else if (event.key === 'Backspace' && text === '' && tags.length > 0) {
      event.preventDefault();
      onChange(tags.slice(0, -1));
    }
  };

  return (
    <div className="tags-row">
      {tags.map((tag) => (
        <span className="tag-chip" key={tag}>
          {tag}
          <button
            type="button"
            aria-label={`Remove tag ${tag}`}
            onClick={() => onChange(tags.filter((t) => t !== tag))}
          >
            ×
          </button>
        </span>
      ))}
      <input
        className="tag-input"
        placeholder="Add tag..."
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={commit}
      />
    </div>
  );
}
